// CConfig of another agent: the five getters the control module calls, with results of
// this agent's own, next to data members and further operations the module knows
// nothing of.

#ifndef FOREIGN_CONTRACT_CONFIG_H_
#define FOREIGN_CONTRACT_CONFIG_H_

#include <string>
#include <vector>

#include "singleton.h"

class CConfig : public CSingleton<CConfig> {
public:
    CConfig(const std::string& version, const std::string& machineName,
            const std::vector<std::string>& ipList);

    void GetClientVersion(std::string& version);
    int GetUpdateVersion(std::string& version);
    void GetMachineName(std::string& name);
    void GetSysInfo(std::string& info);
    void GetLocalIpList(std::vector<std::string>& ipList, int nMaxCount);

    bool Reload(const std::string& path);
    int GetServerPort() const { return m_nServerPort; }
    bool IsLoaded() const { return m_bLoaded; }
    const char* GetInstallPath() const { return m_szInstallPath; }

private:
    std::string m_strVersion;
    std::string m_strMachineName;
    std::vector<std::string> m_vecIpList;
    int m_nServerPort;
    bool m_bLoaded;
    char m_szInstallPath[256];
};

#endif  // FOREIGN_CONTRACT_CONFIG_H_
