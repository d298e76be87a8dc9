// linkage_hidden_host: a host compiled with -fvisibility=hidden that keeps what the module
// binds to at default visibility exactly as docs/integration.md's hidden-host block says.
// The build copies that block into hiddenHostContracts.h, included here first; if the
// block left out a contract the module references, this program would not link ("hidden
// symbol ... is referenced by DSO"), and if it left out a shared static, a check below
// would fail. linkage_hidden_host_unguided builds this file with a block that lacks the
// two instance functions' headers and must not link.
//
// It starts the module, answers a request from its own CConfig, applies a push (its HTTP
// client, online configuration, listener and logger all reached), reads a switch and
// stops. Each failed check prints its name; the exit status is 0 only when all hold.

#include "hiddenHostContracts.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "confMsgHandlerMgr.h"
#include "config.h"
#include "httpClient.h"
#include "msgTransmit.h"
#include "onlineClientConf.h"
#include "orvelControl.h"
#include "recordingTransmit.h"
#include "singleton.h"
#include "testHostObjects.h"
#include "zulLogMessage.h"

namespace {

CRecordingTransmit g_transmit;
CRecordingHttpClient g_httpClient;
std::vector<std::string> g_onlineModes;  // "mode" of each online configuration taken

// What this host's CConfig answers.
const std::map<std::string, std::string> kAnswers = {
    {"client", "5.4.3"}, {"update", "5.4.4"}, {"name", "hidden-machine"}, {"os", "Hidden OS 2"}};

bool Answer(const char* key, std::string& value) {
    value = kAnswers.at(key);
    return true;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

IMsgTransmit* GetMsgTransmitInstance() { return &g_transmit; }

IHttpClient* GetHttpInstance() { return &g_httpClient; }

bool CConfig::GetClientVersion(std::string& version) { return Answer("client", version); }
bool CConfig::GetUpdateVersion(std::string& version) { return Answer("update", version); }
bool CConfig::GetMachineName(std::string& name) { return Answer("name", name); }
bool CConfig::GetSysInfo(std::string& info) { return Answer("os", info); }
bool CConfig::GetLocalIpList(std::vector<std::string>& ipList, int nMaxCount) {
    ipList.assign(nMaxCount > 0 ? 1 : 0, "192.0.2.9");
    return true;
}

bool COnlineClientConf::SetOnlineClientConf(const std::map<std::string, std::string>& conf) {
    const auto mode = conf.find("mode");
    g_onlineModes.push_back(mode != conf.end() ? mode->second : "(none)");
    return true;
}

int main() {
    std::vector<std::string> logs;
    zul::CLogMessage::GetInstance()->SetSink(
        [&logs](zul::ZulLogLevel, const std::string& text) { logs.push_back(text); });
    CConfig config;  // recorded as the process's instances on construction
    COnlineClientConf onlineConf;

    std::vector<std::pair<const char*, bool>> checks;
    {
        COrvelControl control;
        checks.emplace_back("the host sees the facade",
                            CSingleton<COrvelControl>::GetInstance() == &control);
        checks.emplace_back("Init returns true", control.Init("hidden-host"));
        checks.emplace_back("both handlers registered", g_transmit.m_handlers.size() == 2);

        g_transmit.Deliver("T_MSG_MACHINE_INFO", R"({"cmd_idx":"3","traceId":"t-3"})");
        const std::string body = g_transmit.m_sent.empty() ? "" : g_transmit.m_sent[0].body;
        checks.emplace_back("one reply", g_transmit.m_sent.size() == 1);
        checks.emplace_back("the reply holds this host's CConfig answers",
                            Contains(body, R"("version":"5.4.3","update_version":"5.4.4",)") &&
                                Contains(body, R"("machine_name":"hidden-machine",)") &&
                                Contains(body, R"("os_version":"Hidden OS 2",)") &&
                                Contains(body, R"("ip_list":["192.0.2.9"],)"));

        CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
        checks.emplace_back("the host sees the registry Init created", pRegistry != nullptr);
        CCountingListener listener;
        const unsigned long id = pRegistry != nullptr ? pRegistry->AddMsgHandler(&listener) : 0;
        g_transmit.Deliver("T_MSG_PUSH_CLIENT_CONF",
                           R"({"client_conf":{"https_enable":"1","mode":"quiet"}})");
        checks.emplace_back("the push reached the host's COnlineClientConf",
                            g_onlineModes == std::vector<std::string>{"quiet"});
        checks.emplace_back("the push switched HTTPS on",
                            g_httpClient.m_vecCalls.size() == 1 && g_httpClient.m_vecCalls[0]);
        checks.emplace_back("the listener was told once", listener.m_nCalls == 1);
        checks.emplace_back("the module logged to the host's logger",
                            logs == std::vector<std::string>{"https usr conf:1"});
        std::string mode;
        checks.emplace_back("the switch is read",
                            control.GetSwitchByKey("mode", mode) && mode == "quiet");
        if (pRegistry != nullptr) {
            pRegistry->RemoveMsgHandler(id);
        }
    }
    checks.emplace_back("the stop took both handlers off", g_transmit.m_handlers.empty());
    checks.emplace_back("the stop released the registry",
                        CSingleton<CConfMsgHandlerMgr>::GetInstance() == nullptr);
    zul::CLogMessage::GetInstance()->SetSink(nullptr);

    int nFailed = 0;
    for (const auto& check : checks) {
        if (!check.second) {
            std::fprintf(stderr, "hiddenHost: failed: %s\n", check.first);
            ++nFailed;
        }
    }
    if (nFailed != 0) {
        return 1;
    }
    std::printf("hiddenHost: ok\n");
    return 0;
}
