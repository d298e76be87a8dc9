// main.cpp: a minimal host of liborvelControl.so. It defines what the module binds to, starts
// it, files a listener, delivers a request and two pushes, reads a switch, and stops it.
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
#include "singleton.h"

// The transmitter: owns each handler given to AddHandler and deletes it at RemoveHandler.
class CTransmit : public IMsgTransmit {
public:
    bool AddHandler(const std::string& type, IProtocolHandler* pHandler) override {
        m_handlers[type] = pHandler;
        return true;
    }
    bool RemoveHandler(const std::string& type, IProtocolHandler* pHandler) override {
        auto it = m_handlers.find(type);
        if (it != m_handlers.end() && it->second == pHandler) {
            m_handlers.erase(it);
        }
        delete pHandler;
        return true;
    }
    bool SendMsg(const std::string& type, const std::string& body, const std::string& traceId, int,
                 int) override {
        std::printf("reply %s under %s: %s\n", type.c_str(), traceId.c_str(), body.c_str());
        return true;
    }

    void Deliver(const std::string& type, const std::string& body) {
        auto it = m_handlers.find(type);
        if (it != m_handlers.end()) {
            it->second->handler(body);
        }
    }

private:
    std::map<std::string, IProtocolHandler*> m_handlers;
};

class CHttpClient : public IHttpClient {
public:
    bool SetHttpsEnable(bool bEnable) override {
        std::printf("https: %s\n", bEnable ? "on" : "off");
        return true;
    }
};

// Another module's listener: notified after each applied push, on the thread that applied it,
// with the new switches in place.
class CModeListener : public IConfMsgHandler {
public:
    bool OnConfMsg() override {
        std::string mode;
        CSingleton<COrvelControl>::GetInstance()->GetSwitchByKey("mode", mode);
        std::printf("listener: mode is %s\n", mode.c_str());
        return true;  // the registry ignores the result
    }
};

CTransmit g_transmit;
CHttpClient g_httpClient;

IMsgTransmit* GetMsgTransmitInstance() { return &g_transmit; }
IHttpClient* GetHttpInstance() { return &g_httpClient; }

bool CConfig::GetClientVersion(std::string& version) {
    version = "1.0.0";
    return true;
}
bool CConfig::GetUpdateVersion(std::string& version) {
    version.clear();
    return true;
}
bool CConfig::GetMachineName(std::string& name) {
    name = "my-machine";
    return true;
}
bool CConfig::GetSysInfo(std::string& info) {  // the OS's name: the reply's "os_version"
    info = "My OS 1";
    return true;
}
bool CConfig::GetLocalIpList(std::vector<std::string>& ipList, int nMaxCount) {
    if (nMaxCount > 0) {
        ipList.push_back("192.0.2.7");
    }
    return true;
}

bool COnlineClientConf::SetOnlineClientConf(const std::map<std::string, std::string>& conf) {
    std::printf("online conf: %zu switches\n", conf.size());
    return true;
}

int main() {
    // Constructing them records them as the instances the module reads; they outlive it.
    CConfig config;
    COnlineClientConf onlineConf;
    {
        COrvelControl control;
        if (!control.Init("my-host")) {  // Init also creates the listener registry
            return 1;
        }
        CModeListener listener;
        CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
        const unsigned long id = pRegistry->AddMsgHandler(&listener);  // 0: not filed
        if (id == 0) {
            return 1;
        }
        g_transmit.Deliver("T_MSG_MACHINE_INFO", R"({"cmd_idx":"1","traceId":"t-1"})");
        g_transmit.Deliver("T_MSG_PUSH_CLIENT_CONF",
                           R"({"client_conf":{"https_enable":"1","mode":"fast"}})");
        // Withdrawn before it is destroyed; once RemoveMsgHandler returns it is never called.
        pRegistry->RemoveMsgHandler(id);
        g_transmit.Deliver("T_MSG_PUSH_CLIENT_CONF",
                           R"({"client_conf":{"level":"3","mode":"slow"}})");
        std::string mode;
        if (control.GetSwitchByKey("mode", mode)) {
            std::printf("mode: %s\n", mode.c_str());
        }
    }  // the stop: the module takes its handlers off the transmitter and releases the rest
    return 0;
}
