#include "fakeHost.h"

#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "confMsgHandlerMgr.h"
#include "fixedConfigSource.h"
#include "hostContracts.h"
#include "httpClient.h"
#include "msgTransmit.h"
#include "zulFileUtil.h"
#include "zulGetTickClock.h"
#include "zulLogMessage.h"
#include "zulStringUtil.h"

namespace orvel_test {

namespace {

// Holds no state of its own: handler ownership and the sent messages live in CFakeHost, so Reset
// has nothing to clear here.
class CFakeTransmit : public IMsgTransmit {
public:
    bool AddHandler(const std::string& type, IProtocolHandler* pHandler) override {
        return CFakeHost::Get().OnAddHandler(type, pHandler);
    }
    // Reports success even for a handler that was never added; OnRemoveHandler then only records
    // the event.
    bool RemoveHandler(const std::string& type, IProtocolHandler* pHandler) override {
        CFakeHost::Get().OnRemoveHandler(type, pHandler);
        return true;
    }
    // A send never fails here, and both integers are recorded as given, so a test can check them
    // through Sent().
    bool SendMsg(const std::string& type, const std::string& body, const std::string& traceId,
                 int nFirst, int nSecond) override {
        CFakeHost::Get().OnSendMsg(type, body, traceId, nFirst, nSecond);
        return true;
    }
};

class CFakeHttpClient : public IHttpClient {
public:
    // The result is true whatever happens; a test makes this call fail by throwing from the https
    // hook, which passes straight through to the caller.
    bool SetHttpsEnable(bool bEnable) override {
        CFakeHost::Get().OnSetHttpsEnable(bEnable);
        return true;
    }
};

class CFakeOnlineConfStore : public CHostContracts::IOnlineConfStore {
public:
    // The receiving object is ignored and only the map is recorded, so OnlineConfs() cannot tell
    // which COnlineClientConf was passed.
    bool SetOnlineClientConf(const COnlineClientConf&,
                             const std::map<std::string, std::string>& conf) override {
        CFakeHost::Get().OnSetOnlineClientConf(conf);
        return true;
    }
};

CFakeTransmit g_transmit;
CFakeHttpClient g_httpClient;
CFakeOnlineConfStore g_onlineConfStore;

// The CConfig answers, which tell the fake of every getter call. Made at its first use and
// never destroyed, like the fake itself.
CFixedConfigSource& ConfigSource() {
    static CFixedConfigSource* s_source = [] {
        auto* pSource = new CFixedConfigSource();
        pSource->SetCallHook(
            [](const CConfig& config) { CFakeHost::Get().OnConfigGetter(&config); });
        return pSource;
    }();
    return *s_source;
}

// Installs the fake's objects into the host contracts. Each of them reaches the fake only
// when it is called, so installing them records no instance.
void InstallFakeObjects() {
    CHostContracts::SetTransmit(&g_transmit);
    CHostContracts::SetHttpClient(&g_httpClient);
    CHostContracts::SetConfigSource(&ConfigSource());
    CHostContracts::SetOnlineConfStore(&g_onlineConfStore);
    CHostContracts::SetLogSink([](zul::ZulLogLevel level, const std::string& text) {
        CFakeHost::Get().OnLog(static_cast<int>(level), text);
    });
}

// While the program loads, before any test can start the module or log.
[[maybe_unused]] const bool g_bInstalled = (InstallFakeObjects(), true);

}  // namespace

CFakeHost& CFakeHost::Get() {
    static CFakeHost* s_host = new CFakeHost();  // never destroyed: threads may outlive main
    return *s_host;
}

// Runs while the static in Get() is still being initialised, so nothing reached from Reset here
// may call Get(), which would enter that initialisation again.
CFakeHost::CFakeHost() { Reset(); }

void CFakeHost::Reset() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ConfigSource().Reset(ConfigAnswers{"1.0.0", "", "test-host", "Test OS 1", {}});
        m_fnConfigGetterHook = nullptr;
        m_nOsClock = 61999;
        m_bSandboxPresent = false;
        m_bSandboxReadable = false;
        m_strSandboxContent.clear();
        m_bUnameFails = false;
        m_setRefused.clear();
        m_bFreeRefused = false;
        m_onlineConfHook = nullptr;
        m_addHandlerHook = nullptr;
        m_httpsHook = nullptr;
        m_hostCallHook = nullptr;
        m_mapHandlers.clear();
        m_vecSent.clear();
        m_vecLogs.clear();
        m_vecLogCalls.clear();
        m_vecHttps.clear();
        m_vecOnlineConfs.clear();
        m_vecFileReads.clear();
        m_vecIsFilePaths.clear();
        m_vecEvents.clear();
        CSingleton<CConfig>::m_pInstance = &m_config;
        CSingleton<COnlineClientConf>::m_pInstance = &m_onlineConf;
    }
    InstallFakeObjects();
}

void CFakeHost::SetClientVersion(const std::string& value) {
    ConfigSource().Edit([&](ConfigAnswers& answers) { answers.clientVersion = value; });
}
void CFakeHost::SetUpdateVersion(const std::string& value) {
    ConfigSource().Edit([&](ConfigAnswers& answers) { answers.updateVersion = value; });
}
void CFakeHost::SetMachineName(const std::string& value) {
    ConfigSource().Edit([&](ConfigAnswers& answers) { answers.machineName = value; });
}
void CFakeHost::SetSysInfo(const std::string& value) {
    ConfigSource().Edit([&](ConfigAnswers& answers) { answers.sysInfo = value; });
}
void CFakeHost::SetIpList(const std::vector<std::string>& list) {
    ConfigSource().Edit([&](ConfigAnswers& answers) { answers.ipList = list; });
}
void CFakeHost::SetConfigGetterHook(std::function<void(const CConfig* pReceiver)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnConfigGetterHook = std::move(hook);
}
void CFakeHost::SetOsClock(uint64_t ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nOsClock = ms;
}
void CFakeHost::SetSandboxFile(bool present, bool readable, const std::string& content) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSandboxPresent = present;
    m_bSandboxReadable = readable;
    m_strSandboxContent = content;
}
void CFakeHost::SetUnameFails(bool fails) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bUnameFails = fails;
}
void CFakeHost::SetOnlineConfPresent(bool present) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CSingleton<COnlineClientConf>::m_pInstance = present ? &m_onlineConf : nullptr;
}
void CFakeHost::RefuseAddHandler(const std::string& type) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setRefused.insert(type);
}

std::vector<SentMessage> CFakeHost::Sent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecSent;
}
std::vector<LogEntry> CFakeHost::Logs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecLogs;
}
std::vector<LogCall> CFakeHost::LogCalls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecLogCalls;
}
std::vector<bool> CFakeHost::HttpsCalls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecHttps;
}
std::vector<std::map<std::string, std::string>> CFakeHost::OnlineConfs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecOnlineConfs;
}
std::vector<FileRead> CFakeHost::FileReads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecFileReads;
}
std::vector<std::string> CFakeHost::IsFilePaths() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecIsFilePaths;
}
int CFakeHost::GetLocalIpListLimit() const { return ConfigSource().IpListLimit(); }
std::vector<std::string> CFakeHost::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecEvents;
}
std::map<std::string, IProtocolHandler*> CFakeHost::Handlers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mapHandlers;
}

// Returns false only when no handler is registered for the type; what the handler does with the
// body does not affect the result.
bool CFakeHost::Deliver(const std::string& type, const std::string& body) {
    IProtocolHandler* pHandler = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mapHandlers.find(type);
        if (it == m_mapHandlers.end()) {
            return false;
        }
        pHandler = it->second;
    }
    pHandler->handler(body);  // outside the lock: the handler calls back into the host
    return true;
}

void CFakeHost::OnHostCall(const char* call) {
    std::function<void(const char*)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hook = m_hostCallHook;
    }
    if (hook) {
        hook(call);
    }
}

void CFakeHost::SetHostCallHook(std::function<void(const char* call)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hostCallHook = std::move(hook);
}

bool CFakeHost::OnAddHandler(const std::string& type, IProtocolHandler* pHandler) {
    OnHostCall("add_handler");
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecEvents.push_back("add_handler:" + type);
        // Like a real transmitter, the fake owns what it is given, refused or not,
        // and frees it when it is removed, or a refused one at once.
        if (m_setRefused.count(type) != 0 && m_bFreeRefused) {
            delete pHandler;
            return false;
        }
        m_setOwned.insert(pHandler);
        if (m_setRefused.count(type) != 0) {
            return false;
        }
        m_mapHandlers[type] = pHandler;
        hook = m_addHandlerHook;
    }
    if (hook) {
        hook(type);
    }
    return true;
}

void CFakeHost::OnRemoveHandler(const std::string& type, IProtocolHandler* pHandler) {
    OnHostCall("remove_handler");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecEvents.push_back("remove_handler:" + type);
    auto it = m_mapHandlers.find(type);
    if (it != m_mapHandlers.end() && it->second == pHandler) {
        m_mapHandlers.erase(it);
    }
    if (m_setOwned.erase(pHandler) != 0) {
        delete pHandler;
    }
}

void CFakeHost::OnSendMsg(const std::string& type, const std::string& body,
                          const std::string& traceId, int nFirst, int nSecond) {
    OnHostCall("send");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecEvents.push_back("send:" + type);
    m_vecSent.push_back(SentMessage{type, body, traceId, nFirst, nSecond});
}

void CFakeHost::OnSetHttpsEnable(bool bEnable) {
    OnHostCall("https");
    std::function<void(bool)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecEvents.push_back(bEnable ? "https:1" : "https:0");
        m_vecHttps.push_back(bEnable);
        hook = m_httpsHook;
    }
    if (hook) {
        hook(bEnable);
    }
}

void CFakeHost::OnSetOnlineClientConf(const std::map<std::string, std::string>& conf) {
    OnHostCall("online_conf");
    std::function<void(const std::map<std::string, std::string>&)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecEvents.push_back("online_conf");
        m_vecOnlineConfs.push_back(conf);
        hook = m_onlineConfHook;
    }
    if (hook) {
        hook(conf);
    }
}

void CFakeHost::FreeRefusedHandlers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFreeRefused = true;
}

void CFakeHost::SetOnlineConfHook(
    std::function<void(const std::map<std::string, std::string>&)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onlineConfHook = std::move(hook);
}

void CFakeHost::SetHttpsHook(std::function<void(bool)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_httpsHook = std::move(hook);
}

void CFakeHost::SetAddHandlerHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_addHandlerHook = std::move(hook);
}

void CFakeHost::OnLog(int level, const std::string& text) {
    OnHostCall("log");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecEvents.push_back("log:" + std::to_string(level) + ":" + text);
    m_vecLogs.push_back(LogEntry{level, text});
}

void CFakeHost::OnStringToInt() { OnHostCall("string_to_int"); }

void CFakeHost::OnLogCall(const LogCall& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecLogCalls.push_back(call);
}

void CFakeHost::OnConfigGetter(const CConfig* pReceiver) {
    OnHostCall("config");
    std::function<void(const CConfig*)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hook = m_fnConfigGetterHook;
    }
    if (hook) {
        hook(pReceiver);  // outside the lock: the hook may call back into the fake
    }
}

uint64_t CFakeHost::OsClock() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nOsClock;
}
bool CFakeHost::IsFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecIsFilePaths.push_back(path);
    return m_bSandboxPresent;
}
bool CFakeHost::ReadOffsetFile(const std::string& path, long offset, long& length,
                               std::string& content, bool bFlag) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecFileReads.push_back(FileRead{path, offset, length, bFlag});
    if (!m_bSandboxReadable || offset < 0 || length < 0) {
        return false;
    }
    const size_t from = std::min(static_cast<size_t>(offset), m_strSandboxContent.size());
    content = m_strSandboxContent.substr(from, static_cast<size_t>(length));
    length = static_cast<long>(content.size());
    return true;
}
bool CFakeHost::UnameFails() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bUnameFails;
}

// Deletes the registry only while references are counted; with a count of 0 the pointer is just
// cleared. It takes no lock, so no other thread may be using the registry, and no holder may
// release its reference afterwards.
void ResetRegistrySingleton() {
    if (CSingleton<CConfMsgHandlerMgr>::m_nRef > 0) {
        delete CSingleton<CConfMsgHandlerMgr>::m_pInstance;
    }
    CSingleton<CConfMsgHandlerMgr>::m_pInstance = nullptr;
    CSingleton<CConfMsgHandlerMgr>::m_nRef = 0;
}

}  // namespace orvel_test

// ---- link-time seams over the utility library and the C library ----

uint64_t zul::CGetTickClock::GetOsClock() { return orvel_test::CFakeHost::Get().OsClock(); }

bool zul::CFileUtil::IsFile(const std::string& path) {
    return orvel_test::CFakeHost::Get().IsFile(path);
}

bool zul::CFileUtil::ReadOffsetFile(const std::string& path, long offset, long& length,
                                    std::string& content, bool bFlag) {
    return orvel_test::CFakeHost::Get().ReadOffsetFile(path, offset, length, content, bFlag);
}

// Writes the entry into the fake's records, as the fake's sink would, but outside the
// logger's own lock: the host-call hook runs first, and a test's hook may wait there for
// another thread that logs meanwhile.
bool zul::CLogMessage::WriteLogMessage(const std::string& text, ZulLogLevel level) {
    orvel_test::CFakeHost::Get().OnLog(static_cast<int>(level), text);
    return true;
}

// Tells the host-call hook, then converts as the stand-in does (strtol, the whole text for
// *pOk).
long zul::CStringUtil::StringToInt(const std::string& text, bool* pOk, int base) {
    orvel_test::CFakeHost::Get().OnStringToInt();
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, base);
    if (pOk != nullptr) {
        *pOk = end != begin && static_cast<size_t>(end - begin) == text.size() && errno == 0;
    }
    return value;
}

// Records what it was given, then writes the entry as WriteLogMessage does.
bool zul::CLogMessage::log(ZulLogLevel level, const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* pText = nullptr;
    const int length = vasprintf(&pText, format, args);
    va_end(args);
    if (length < 0) {
        return false;  // no memory for the text, or a format it cannot print
    }
    const std::unique_ptr<char, void (*)(void*)> owned(pText, &std::free);
    const std::string text(pText, static_cast<size_t>(length));
    orvel_test::CFakeHost::Get().OnLogCall(orvel_test::LogCall{
        static_cast<int>(level), file != nullptr ? file : "", line, format, text});
    return WriteLogMessage(text, level);
}

extern "C" int uname(struct utsname* buf) {
    if (orvel_test::CFakeHost::Get().UnameFails()) {
        errno = EFAULT;
        return -1;
    }
    // Goes to the kernel directly, because this definition takes the place of the C library's
    // uname and calling that name would recurse.
    return static_cast<int>(syscall(SYS_uname, buf));
}
