// tinyHost: the smallest host of the control module, built against an installed tree.
//
// What it alone proves: the installed tree by itself (the public and contract headers,
// the CMake package or the .pc file, the library found beside its stand-in utility
// library in another prefix) is enough to build a host with its own contract definitions
// that starts the module, gets a reply filled from its CConfig, has a listener of the
// installed registry header notified by a push, and stops. How the module binds to the
// host's objects (which CConfig it calls, the shared singletons, the symbol tables) is
// linkage_host's proof in the build tree, and is not repeated here. Each check that fails
// prints one line; the exit status is 0 only when all of them hold. Single-threaded.
//
// Compiled with TINYHOST_WITHOUT_ZUL it calls nothing in libzulUtil.so.1 itself, as most
// hosts do, so that a link with --as-needed records no dependency of its own on it and
// the module must find the library by itself.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "confMsgHandler.h"
#include "confMsgHandlerMgr.h"
#include "config.h"
#include "httpClient.h"
#include "msgTransmit.h"
#include "onlineClientConf.h"
#include "orvelControl.h"
#include "protocolHandler.h"
#include "recordingTransmit.h"
#include "singleton.h"
#include "testHostObjects.h"
#include "zulLogMessage.h"

namespace {

int g_failures = 0;

void Check(bool ok, const char* what, int line) {
    if (!ok) {
        std::fprintf(stderr, "tinyHost: line %d: check failed: %s\n", line, what);
        ++g_failures;
    }
}

void CheckEq(const std::string& actual, const std::string& expected, const char* what, int line) {
    if (actual != expected) {
        std::fprintf(stderr, "tinyHost: line %d: %s is \"%s\", expected \"%s\"\n", line, what,
                     actual.c_str(), expected.c_str());
        ++g_failures;
    }
}

void CheckContains(const std::string& text, const std::string& part, int line) {
    if (text.find(part) == std::string::npos) {
        std::fprintf(stderr, "tinyHost: line %d: \"%s\" lacks \"%s\"\n", line, text.c_str(),
                     part.c_str());
        ++g_failures;
    }
}

#define CHECK(cond) Check((cond), #cond, __LINE__)
#define CHECK_EQ(actual, expected) CheckEq((actual), (expected), #actual, __LINE__)
#define CHECK_CONTAINS(text, part) CheckContains((text), (part), __LINE__)

CRecordingTransmit g_transmit;
CRecordingHttpClient g_httpClient;
std::vector<std::map<std::string, std::string>> g_onlineConfs;
#ifndef TINYHOST_WITHOUT_ZUL
std::vector<std::string> g_logs;
#endif

}  // namespace

// ---- the host contracts the module binds to ----

IMsgTransmit* GetMsgTransmitInstance() { return &g_transmit; }

IHttpClient* GetHttpInstance() { return &g_httpClient; }

bool CConfig::GetClientVersion(std::string& version) {
    version = "9.8.7";
    return true;
}
bool CConfig::GetUpdateVersion(std::string& version) {
    version = "9.8.8";
    return true;
}
bool CConfig::GetMachineName(std::string& name) {
    name = "tiny-machine";
    return true;
}
bool CConfig::GetSysInfo(std::string& info) {
    info = "Tiny OS 1";
    return true;
}
bool CConfig::GetLocalIpList(std::vector<std::string>& ipList, int) {
    ipList.push_back("192.0.2.7");
    return true;
}

bool COnlineClientConf::SetOnlineClientConf(const std::map<std::string, std::string>& conf) {
    g_onlineConfs.push_back(conf);
    return true;
}

int main() {
    // Both record themselves as the process-wide instances that the module reads.
    CConfig config;
    COnlineClientConf onlineConf;
#ifndef TINYHOST_WITHOUT_ZUL
    zul::CLogMessage::GetInstance()->SetSink([](zul::ZulLogLevel level, const std::string& text) {
        g_logs.push_back(std::to_string(static_cast<int>(level)) + ":" + text);
    });
#endif

    {
        COrvelControl control;
        CHECK(CSingleton<COrvelControl>::GetInstance() == &control);
        CHECK(control.Init("tiny-host"));
        CHECK(g_transmit.m_handlers.count("T_MSG_MACHINE_INFO") == 1);
        CHECK(g_transmit.m_handlers.count("T_MSG_PUSH_CLIENT_CONF") == 1);

        // A machine-information request comes back as one reply under its trace id,
        // filled from this host's CConfig.
        CHECK(g_transmit.Deliver("T_MSG_MACHINE_INFO", R"({"cmd_idx":"7","traceId":"trace-1"})"));
        CHECK(g_transmit.m_sent.size() == 1);
        if (!g_transmit.m_sent.empty()) {
            const CRecordingTransmit::Sent& reply = g_transmit.m_sent[0];
            CHECK_EQ(reply.type, "T_MSG_MACHINE_INFO_RSP");
            CHECK_EQ(reply.traceId, "trace-1");
            CHECK_CONTAINS(reply.body, R"({"cmd_idx":"7","iresult":1,"sresult":"success",)");
            CHECK_CONTAINS(reply.body, R"("version":"9.8.7","update_version":"9.8.8",)");
            CHECK_CONTAINS(reply.body, R"("machine_name":"tiny-machine",)");
            CHECK_CONTAINS(reply.body, R"("os_version":"Tiny OS 1","ip_list":["192.0.2.7"],)");
        }

        // A listener filed through the installed registry header hears of a push.
        CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
        CHECK(pRegistry != nullptr);
        CCountingListener listener;
        const unsigned long id = pRegistry != nullptr ? pRegistry->AddMsgHandler(&listener) : 0;
        CHECK(id != 0);
        CHECK(g_transmit.Deliver("T_MSG_PUSH_CLIENT_CONF", R"({"client_conf":{"mode":"fast"}})"));
        CHECK(listener.m_nCalls == 1);
        if (pRegistry != nullptr) {
            pRegistry->RemoveMsgHandler(id);
        }
    }

    // Destroying the facade takes both handlers off the transmitter and releases the
    // registry that Init created.
    CHECK(g_transmit.m_handlers.empty());
    CHECK(CSingleton<CConfMsgHandlerMgr>::GetInstance() == nullptr);

#ifndef TINYHOST_WITHOUT_ZUL
    zul::CLogMessage::GetInstance()->SetSink(nullptr);
#endif
    if (g_failures != 0) {
        std::fprintf(stderr, "tinyHost: %d check(s) failed\n", g_failures);
        return 1;
    }
    std::printf("tinyHost: ok\n");
    return 0;
}
