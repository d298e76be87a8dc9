// CFakeHost: the host process as the unit tests see it.
//
// The host contracts are the reference host's (CHostContracts); the fake installs its own
// transmitter, HTTP client, CConfig answers, online configuration store and log sink
// there while the test executable loads, and again at every Reset. It also defines, as
// link-time seams, the utility functions whose answers a test must control (the tick
// clock, the sandbox-file calls, uname) or whose arguments it must see (the logger's log(),
// which records its file, line and format, then writes its entry as WriteLogMessage does,
// through the fake's sink). All of them act on the one CFakeHost, which
// records every call in order and answers what the test has set. Like a real transmitter,
// the fake owns every handler handed to AddHandler and frees it when it is removed.
//
// Thread-safe: every member locks, so the fake can serve several threads at once.

#ifndef ORVEL_TESTS_SUPPORT_FAKE_HOST_H_
#define ORVEL_TESTS_SUPPORT_FAKE_HOST_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "config.h"
#include "onlineClientConf.h"
#include "protocolHandler.h"

namespace orvel_test {

struct SentMessage {
    std::string type;
    std::string body;
    std::string traceId;
    int nFirst;
    int nSecond;
};

struct LogEntry {
    int level;
    std::string text;
    bool operator==(const LogEntry& other) const {
        return level == other.level && text == other.text;
    }
};

// What one call of the logger's log() was given, and the text it made.
struct LogCall {
    int level;
    std::string file;
    int line;
    std::string format;
    std::string text;
};

// What the sandbox-file seam saw: one entry per ReadOffsetFile call.
struct FileRead {
    std::string path;
    long offset;
    long length;
    bool bFlag;
};

class CFakeHost {
public:
    static CFakeHost& Get();

    // Forgets every record and restores the defaults: CConfig answers "1.0.0", "",
    // "test-host", "Test OS 1", no addresses; a clock of 61,999 ms; no sandbox file;
    // uname working; every AddHandler accepted; the CConfig and COnlineClientConf of the
    // fake recorded as the process-wide instances; the fake's objects and log sink
    // installed in the host contracts.
    void Reset();

    // CConfig answers.
    void SetClientVersion(const std::string& value);
    void SetUpdateVersion(const std::string& value);
    void SetMachineName(const std::string& value);
    void SetSysInfo(const std::string& value);
    void SetIpList(const std::vector<std::string>& list);
    // Runs at the start of every CConfig getter, outside the fake's lock, with the object
    // the getter was called on: a test sees which object was asked and may record another
    // one as the instance before the next getter. Reset removes it.
    void SetConfigGetterHook(std::function<void(const CConfig* pReceiver)> hook);

    // Utility seams.
    void SetOsClock(uint64_t ms);
    // present: IsFile answers true; readable: ReadOffsetFile succeeds with content.
    void SetSandboxFile(bool present, bool readable, const std::string& content);
    void SetUnameFails(bool fails);

    // Host objects.
    void SetOnlineConfPresent(bool present);
    void RefuseAddHandler(const std::string& type);
    // A refused handler is freed at once, inside AddHandler, as a transmitter that owns
    // what it is handed may do; by default it is freed at its RemoveHandler.
    void FreeRefusedHandlers();
    // Called, outside the fake's lock, at the end of every SetOnlineClientConf (a slow host,
    // a push of its own) and after every accepted AddHandler with its type.
    void SetOnlineConfHook(std::function<void(const std::map<std::string, std::string>&)> hook);
    void SetAddHandlerHook(std::function<void(const std::string&)> hook);
    // Called, outside the fake's lock, at the end of every SetHttpsEnable with its argument.
    void SetHttpsHook(std::function<void(bool)> hook);
    // Called, outside the fake's lock, at the start of every call into the host: "add_handler",
    // "remove_handler", "send", "https", "online_conf", "log" (an entry of the logger, outside
    // its lock too), "config" (a CConfig getter) and "string_to_int" (the utility library's
    // StringToInt), with that name.
    void SetHostCallHook(std::function<void(const char* call)> hook);

    // Records.
    std::vector<SentMessage> Sent() const;
    std::vector<LogEntry> Logs() const;
    std::vector<LogCall> LogCalls() const;  // every log() call; its entries are in Logs()
    std::vector<bool> HttpsCalls() const;
    std::vector<std::map<std::string, std::string>> OnlineConfs() const;
    std::vector<FileRead> FileReads() const;
    std::vector<std::string> IsFilePaths() const;
    int GetLocalIpListLimit() const;  // the limit of the last GetLocalIpList call, -1 if none
    // Every host call in order: "add_handler:T", "remove_handler:T", "send:T", "https:0|1",
    // "online_conf", "log:L:text".
    std::vector<std::string> Events() const;

    // Registered handlers by type, as the transmitter holds them.
    std::map<std::string, IProtocolHandler*> Handlers() const;
    // Delivers body to the handler registered for type; false when there is none.
    bool Deliver(const std::string& type, const std::string& body);

    // --- called by the objects the fake installs and by the utility seams ---
    bool OnAddHandler(const std::string& type, IProtocolHandler* pHandler);
    void OnRemoveHandler(const std::string& type, IProtocolHandler* pHandler);
    void OnSendMsg(const std::string& type, const std::string& body, const std::string& traceId,
                   int nFirst, int nSecond);
    void OnSetHttpsEnable(bool bEnable);
    void OnSetOnlineClientConf(const std::map<std::string, std::string>& conf);
    void OnLog(int level, const std::string& text);
    void OnLogCall(const LogCall& call);
    void OnStringToInt();
    void OnConfigGetter(const CConfig* pReceiver);
    uint64_t OsClock() const;
    bool IsFile(const std::string& path);
    bool ReadOffsetFile(const std::string& path, long offset, long& length, std::string& content,
                        bool bFlag);
    bool UnameFails() const;

private:
    CFakeHost();

    // Runs the host-call hook, if any, outside the lock.
    void OnHostCall(const char* call);

    mutable std::mutex m_mutex;
    CConfig m_config;
    COnlineClientConf m_onlineConf;

    std::function<void(const CConfig*)> m_fnConfigGetterHook;
    uint64_t m_nOsClock = 0;
    bool m_bSandboxPresent = false;
    bool m_bSandboxReadable = false;
    std::string m_strSandboxContent;
    bool m_bUnameFails = false;
    std::set<std::string> m_setRefused;
    bool m_bFreeRefused = false;
    std::function<void(const std::map<std::string, std::string>&)> m_onlineConfHook;
    std::function<void(const std::string&)> m_addHandlerHook;
    std::function<void(bool)> m_httpsHook;
    std::function<void(const char*)> m_hostCallHook;

    std::map<std::string, IProtocolHandler*> m_mapHandlers;
    std::set<IProtocolHandler*> m_setOwned;  // given by AddHandler, owned, freed on removal
    std::vector<SentMessage> m_vecSent;
    std::vector<LogEntry> m_vecLogs;
    std::vector<LogCall> m_vecLogCalls;
    std::vector<bool> m_vecHttps;
    std::vector<std::map<std::string, std::string>> m_vecOnlineConfs;
    std::vector<FileRead> m_vecFileReads;
    std::vector<std::string> m_vecIsFilePaths;
    std::vector<std::string> m_vecEvents;
};

// Makes the listener registry singleton forget any instance (deleting one that the test
// left behind through NewInstance) so that the next test starts with none.
void ResetRegistrySingleton();

}  // namespace orvel_test

#endif  // ORVEL_TESTS_SUPPORT_FAKE_HOST_H_
