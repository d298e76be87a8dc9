// COnlineClientConf: the host's store of online client configuration.
//
// A host has at most one, recorded as CSingleton<COnlineClientConf>'s instance, and may
// have none. The setter is defined by the host and receives a whole new set of
// switches; it is called on the thread that delivers a configuration push.

#ifndef ORVEL_CONTRACTS_ONLINE_CLIENT_CONF_H_
#define ORVEL_CONTRACTS_ONLINE_CLIENT_CONF_H_

#include <map>
#include <string>

#include "singleton.h"

class COnlineClientConf : public CSingleton<COnlineClientConf> {
public:
    bool SetOnlineClientConf(const std::map<std::string, std::string>& conf);
};

#endif  // ORVEL_CONTRACTS_ONLINE_CLIENT_CONF_H_
