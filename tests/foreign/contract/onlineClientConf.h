// COnlineClientConf of another agent: the setter the control module calls, without a
// result, next to data members and operations of this agent's own.

#ifndef FOREIGN_CONTRACT_ONLINE_CLIENT_CONF_H_
#define FOREIGN_CONTRACT_ONLINE_CLIENT_CONF_H_

#include <cstddef>
#include <map>
#include <string>

#include "singleton.h"

class COnlineClientConf : public CSingleton<COnlineClientConf> {
public:
    COnlineClientConf() : m_nGeneration(0) {}

    void SetOnlineClientConf(const std::map<std::string, std::string>& conf);

    const std::map<std::string, std::string>& GetConf() const { return m_mapConf; }
    std::size_t GetGeneration() const { return m_nGeneration; }

private:
    std::map<std::string, std::string> m_mapConf;
    std::size_t m_nGeneration;
};

#endif  // FOREIGN_CONTRACT_ONLINE_CLIENT_CONF_H_
