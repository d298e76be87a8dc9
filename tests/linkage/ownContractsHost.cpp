// A host that defines the host contracts itself, for two check_host cases whose programs
// are only read, never run:
//   - linkage_undefined_host (ORVEL_TEST_WITHOUT_HTTP_INSTANCE) defines every contract but
//     GetHttpInstance(), exports its symbols and links the module with
//     --allow-shlib-undefined, as a host does that would stop with "symbol lookup error" at
//     its first push: check_host must name GetHttpInstance() as defined nowhere;
//   - linkage_dlopen_host (ORVEL_TEST_OPENS_MODULE) defines them all but exports none: it
//     opens the module with dlopen and was linked without -rdynamic, so check_host must
//     name each as defined but not exported.

#include <map>
#include <string>
#include <vector>

#include "config.h"
#include "httpClient.h"
#include "msgTransmit.h"
#include "onlineClientConf.h"
#include "recordingTransmit.h"

#ifdef ORVEL_TEST_OPENS_MODULE
#include <dlfcn.h>
#else
#include "orvelControl.h"
#endif

namespace {

class CQuietHttpClient : public IHttpClient {
public:
    bool SetHttpsEnable(bool) override { return true; }
};

CRecordingTransmit g_transmit;
CQuietHttpClient g_httpClient;

}  // namespace

IMsgTransmit* GetMsgTransmitInstance() { return &g_transmit; }

#ifndef ORVEL_TEST_WITHOUT_HTTP_INSTANCE
IHttpClient* GetHttpInstance() { return &g_httpClient; }
#endif

bool CConfig::GetClientVersion(std::string& version) {
    version = "1.0.0";
    return true;
}
bool CConfig::GetUpdateVersion(std::string& version) {
    version.clear();
    return true;
}
bool CConfig::GetMachineName(std::string& name) {
    name = "own-contracts";
    return true;
}
bool CConfig::GetSysInfo(std::string& info) {
    info = "Own OS 1";
    return true;
}
bool CConfig::GetLocalIpList(std::vector<std::string>& ipList, int) {
    ipList.push_back("192.0.2.9");
    return true;
}

bool COnlineClientConf::SetOnlineClientConf(const std::map<std::string, std::string>&) {
    return true;
}

int main() {
    CConfig config;
    COnlineClientConf onlineConf;
#ifdef ORVEL_TEST_OPENS_MODULE
    return dlopen("liborvelControl.so", RTLD_NOW) != nullptr ? 0 : 1;
#else
    COrvelControl control;
    return control.Init("ownContractsHost") ? 0 : 1;
#endif
}
