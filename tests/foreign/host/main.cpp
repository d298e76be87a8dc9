// The host of another agent, driving a liborvelControl.so built against this agent's own
// contract headers and utility library.
//
// It starts the module, files a listener, delivers a machine-information request, a body
// that is not JSON and a configuration push, asks for a switch, withdraws the listener
// and stops the module, checking every reply and every call the module makes. Each
// operation of the contracts that the module must never call stops the process at once,
// so a module that reached the host through another vtable layout fails here. The host
// carries a RapidJSON of its own with another pointer layout and exports it.
//
// foreignHost [SANDBOX_ID]: SANDBOX_ID is the "micro_vm_sandbox_id" that the reply must
// carry (given when this agent's utility headers define the sandbox class); without it
// the reply must have none.
//
// Prints "foreignHost: ok" and exits 0, or names each failed check and exits 1.

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "confMsgHandler.h"
#include "confMsgHandlerMgr.h"
#include "config.h"
#include "httpClient.h"
#include "msgTransmit.h"
#include "onlineClientConf.h"
#include "orvelControl.h"
#include "protocolHandler.h"
#include "zulLogMessage.h"

namespace {

int g_nFailures = 0;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "foreignHost: FAILED: %s\n", what.c_str());
        ++g_nFailures;
    }
}

template <typename T>
void CheckEq(const T& actual, const T& expected, const std::string& what) {
    Check(actual == expected, what);
}

void CheckText(const std::string& actual, const std::string& expected, const std::string& what) {
    Check(actual == expected, what + ":\n  got      " + actual + "\n  expected " + expected);
}

// An operation of this agent's contracts that the module has no business calling.
[[noreturn]] void Unexpected(const char* operation) {
    std::fprintf(stderr, "foreignHost: FAILED: the module called %s\n", operation);
    std::fflush(stderr);
    std::abort();
}

struct SSent {
    std::string strType;
    std::string strBody;
    std::string strTraceId;
    long nPriority;
    unsigned int nFlags;
};

class CTransmit : public IMsgTransmit {
public:
    bool Connect(const std::string&, int) override { Unexpected("IMsgTransmit::Connect"); }
    int QueueLength() const override { Unexpected("IMsgTransmit::QueueLength"); }
    void SetRetryLimit(int) override { Unexpected("IMsgTransmit::SetRetryLimit"); }

    bool AddHandler(const std::string& type, IProtocolHandler* pHandler) override {
        m_vecAdded.push_back(type);
        m_mapHandlers[type] = pHandler;
        return true;
    }
    void RemoveHandler(const std::string& type, IProtocolHandler* pHandler) override {
        Check(m_mapHandlers.count(type) == 1 && m_mapHandlers[type] == pHandler,
              "RemoveHandler(" + type + ") names the handler that AddHandler was given");
        m_vecRemoved.push_back(type);
        m_vecOwned.push_back(pHandler);
    }

    bool HasHandler(const std::string&) const override { Unexpected("IMsgTransmit::HasHandler"); }
    void Flush() override { Unexpected("IMsgTransmit::Flush"); }

    int SendMsg(const std::string& type, const std::string& body, const std::string& traceId,
                long nPriority, unsigned int nFlags) override {
        m_vecSent.push_back(SSent{type, body, traceId, nPriority, nFlags});
        return 0;
    }

    void Disconnect() override { Unexpected("IMsgTransmit::Disconnect"); }

    // Delivers body to the handler registered for type, as this agent's transmitter does.
    void Deliver(const std::string& type, const std::string& body) {
        Check(m_mapHandlers.count(type) == 1, "a handler is registered for " + type);
        if (m_mapHandlers.count(type) == 1) {
            m_mapHandlers[type]->handler(body);
        }
    }

    std::vector<std::string> m_vecAdded;
    std::vector<std::string> m_vecRemoved;
    std::vector<SSent> m_vecSent;
    std::map<std::string, IProtocolHandler*> m_mapHandlers;
    // This transmitter owns the handlers it is handed and destroys them once removed.
    std::vector<IProtocolHandler*> m_vecOwned;
};

class CHttp : public IHttpClient {
public:
    void SetHttpsEnable(bool bEnable) override { m_vecHttps.push_back(bEnable); }
    int Get(const std::string&, std::string&) override { Unexpected("IHttpClient::Get"); }
    int Post(const std::string&, const std::string&, std::string&) override {
        Unexpected("IHttpClient::Post");
    }
    void SetTimeout(int) override { Unexpected("IHttpClient::SetTimeout"); }

    std::vector<bool> m_vecHttps;
};

class CListener : public IConfMsgHandler {
public:
    int OnConfMsg() override { return ++m_nCalls; }
    const char* GetHandlerName() const override { Unexpected("IConfMsgHandler::GetHandlerName"); }
    void OnConfReload(int) override { Unexpected("IConfMsgHandler::OnConfReload"); }

    int m_nCalls = 0;
};

CTransmit g_transmit;
CHttp g_http;

const char kOsVersion[] = "Foreign OS 9";

// The reply the module must send, written with this host's own RapidJSON from the values
// the host knows, and uptime and build_time as the reply carries them (both change with
// time; uptime must be whole seconds).
std::string ExpectedReply(const rapidjson::Document& reply, const std::string& sandboxId) {
    std::string uptime;
    std::string buildTime;
    if (reply.IsObject()) {
        rapidjson::Value::ConstMemberIterator it = reply.FindMember("uptime");
        if (it != reply.MemberEnd() && it->value.IsString()) {
            uptime = it->value.GetString();
        }
        it = reply.FindMember("build_time");
        if (it != reply.MemberEnd() && it->value.IsString()) {
            buildTime = it->value.GetString();
        }
    }
    Check(uptime == "N/A" ||
              (!uptime.empty() && uptime.find_first_not_of("0123456789") == std::string::npos),
          "uptime is whole seconds: " + uptime);
    Check(!buildTime.empty(), "the reply has a build time");

    struct utsname names;
    uname(&names);
    rapidjson::Document expected;
    expected.SetObject();
    rapidjson::Document::AllocatorType& a = expected.GetAllocator();
    auto add = [&](const char* name, const std::string& value) {
        expected.AddMember(rapidjson::Value(name, a), rapidjson::Value(value, a), a);
    };
    add("cmd_idx", "7");
    expected.AddMember("iresult", 1, a);
    add("sresult", "success");
    add("version", "4.2.0");
    add("update_version", "4.2.1-rc");
    add("machine_name", "foreign-07");
    add("rule_version", "");
    add("uptime", uptime);
    add("sysinfo", names.release);
    add("platform", std::string(names.sysname) + "_" + names.machine);
    add("os_version", kOsVersion);
    rapidjson::Value ips(rapidjson::kArrayType);
    ips.PushBack(rapidjson::Value("192.0.2.7", a), a);
    ips.PushBack(rapidjson::Value("2001:db8::7", a), a);
    expected.AddMember("ip_list", ips, a);
    add("build_time", buildTime);
    add("architecture", "x86");
    if (!sandboxId.empty()) {
        add("micro_vm_sandbox_id", sandboxId);
    }

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    expected.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string LogText(const std::vector<zul::SLogEntry>& entries) {
    std::string text;
    for (const zul::SLogEntry& entry : entries) {
        text += "[" + std::to_string(entry.nLevel) + "] " + entry.strText + "; ";
    }
    return text;
}

}  // namespace

IMsgTransmit* GetMsgTransmitInstance() { return &g_transmit; }
IHttpClient* GetHttpInstance() { return &g_http; }

CConfig::CConfig(const std::string& version, const std::string& machineName,
                 const std::vector<std::string>& ipList)
    : m_strVersion(version),
      m_strMachineName(machineName),
      m_vecIpList(ipList),
      m_nServerPort(8443),
      m_bLoaded(true),
      m_szInstallPath{"/opt/foreign-agent"} {}

void CConfig::GetClientVersion(std::string& version) { version = m_strVersion; }
int CConfig::GetUpdateVersion(std::string& version) {
    version = "4.2.1-rc";
    return 1;
}
void CConfig::GetMachineName(std::string& name) { name = m_strMachineName; }
void CConfig::GetSysInfo(std::string& info) { info = kOsVersion; }
void CConfig::GetLocalIpList(std::vector<std::string>& ipList, int nMaxCount) {
    Check(nMaxCount > 0, "GetLocalIpList asks for some addresses");
    for (const std::string& ip : m_vecIpList) {
        if (static_cast<int>(ipList.size()) < nMaxCount) {
            ipList.push_back(ip);
        }
    }
}
bool CConfig::Reload(const std::string&) { Unexpected("CConfig::Reload"); }

void COnlineClientConf::SetOnlineClientConf(const std::map<std::string, std::string>& conf) {
    m_mapConf = conf;
    ++m_nGeneration;
}

int main(int argc, char** argv) {
    const std::string sandboxId = argc > 1 ? argv[1] : "";
    CConfig config("4.2.0", "foreign-07", {"192.0.2.7", "2001:db8::7"});
    COnlineClientConf onlineConf;
    zul::CLogMessage* pLog = zul::CLogMessage::GetInstance();
    CListener listener;
    {
        COrvelControl control;
        Check(control.Init("foreignAgent"), "Init returns true");
        CheckEq(g_transmit.m_vecAdded,
                std::vector<std::string>{"T_MSG_MACHINE_INFO", "T_MSG_PUSH_CLIENT_CONF"},
                "Init registers both handlers, machine information first");

        CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
        Check(pRegistry != nullptr, "Init creates the listener registry");
        const unsigned long id = pRegistry ? pRegistry->AddMsgHandler(&listener) : 0;
        CheckEq(id, 1UL, "the first listener gets id 1");

        // A machine-information request: one reply, under the request's trace id.
        g_transmit.Deliver("T_MSG_MACHINE_INFO", R"({"cmd_idx":"7","traceId":"t-7"})");
        CheckEq(g_transmit.m_vecSent.size(), size_t{1}, "the request gets one reply");
        if (g_transmit.m_vecSent.size() == 1) {
            const SSent& sent = g_transmit.m_vecSent[0];
            CheckText(sent.strType, "T_MSG_MACHINE_INFO_RSP", "the reply's type");
            CheckText(sent.strTraceId, "t-7", "the reply's trace id");
            CheckEq(sent.nPriority, 2L, "SendMsg's first integer");
            CheckEq(sent.nFlags, 0U, "SendMsg's second integer");
            rapidjson::Document reply;
            reply.Parse(sent.strBody);
            Check(!reply.HasParseError(), "the reply is JSON: " + sent.strBody);
            CheckText(sent.strBody, ExpectedReply(reply, sandboxId), "the reply's text");
        }
        CheckText(LogText(pLog->TakeEntries()), "", "the request logs nothing");

        // A body that is not JSON: no reply, one failure line at level 2.
        g_transmit.Deliver("T_MSG_MACHINE_INFO", "not json");
        CheckEq(g_transmit.m_vecSent.size(), size_t{1}, "a body that is not JSON gets no reply");
        CheckText(LogText(pLog->TakeEntries()), "[2] jsonMsg parse error for msg machine; ",
                  "a body that is not JSON is logged at level 2");

        // A configuration push.
        g_transmit.Deliver("T_MSG_PUSH_CLIENT_CONF",
                           R"({"client_conf":{"https_enable":"1","level":"3"}})");
        CheckEq(onlineConf.GetConf(),
                std::map<std::string, std::string>{{"https_enable", "1"}, {"level", "3"}},
                "the push hands the host its switches");
        CheckEq(onlineConf.GetGeneration(), size_t{1}, "the push hands them over once");
        CheckEq(g_http.m_vecHttps, std::vector<bool>{true}, "the push turns HTTPS on");
        CheckEq(listener.m_nCalls, 1, "the push notifies the listener once");
        CheckText(LogText(pLog->TakeEntries()), "[4] https usr conf:1; ",
                  "the push logs its HTTPS switch at level 4");
        std::string value;
        Check(control.GetSwitchByKey("level", value) && value == "3",
              "the pushed switch can be read back: " + value);

        if (pRegistry != nullptr) {
            pRegistry->RemoveMsgHandler(id);
        }
        CheckEq(g_transmit.m_vecRemoved.size(), size_t{0}, "no handler is removed before the stop");
    }
    CheckEq(g_transmit.m_vecRemoved,
            std::vector<std::string>{"T_MSG_MACHINE_INFO", "T_MSG_PUSH_CLIENT_CONF"},
            "the stop removes both handlers");
    Check(CSingleton<CConfMsgHandlerMgr>::GetInstance() == nullptr,
          "the stop releases the registry");
    CheckText(LogText(pLog->TakeEntries()), "", "the stop logs nothing");
    for (IProtocolHandler* pHandler : g_transmit.m_vecOwned) {
        delete pHandler;
    }

    if (g_nFailures != 0) {
        std::fprintf(stderr, "foreignHost: %d check(s) failed\n", g_nFailures);
        return 1;
    }
    std::printf("foreignHost: ok\n");
    return 0;
}
