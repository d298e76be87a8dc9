// CConfig: the host's machine configuration.
//
// The host creates one and so records it as CSingleton<CConfig>'s instance; the control
// module reads it through CSingleton<CConfig>::GetInstance() and never creates one. The
// getters are defined by the host and may be called from several threads; each fills
// the argument it is given and leaves it empty when it has nothing.

#ifndef ORVEL_CONTRACTS_CONFIG_H_
#define ORVEL_CONTRACTS_CONFIG_H_

#include <string>
#include <vector>

#include "singleton.h"

class CConfig : public CSingleton<CConfig> {
public:
    bool GetClientVersion(std::string& version);
    bool GetUpdateVersion(std::string& version);
    bool GetMachineName(std::string& name);
    bool GetSysInfo(std::string& info);

    // Appends at most nMaxCount address texts.
    bool GetLocalIpList(std::vector<std::string>& ipList, int nMaxCount);
};

#endif  // ORVEL_CONTRACTS_CONFIG_H_
