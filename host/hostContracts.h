// CHostContracts: the one definition of the host contracts, for every program that hosts
// the control module.
//
// The control module leaves for its host to define GetMsgTransmitInstance(),
// GetHttpInstance(), the five CConfig getters and COnlineClientConf::SetOnlineClientConf.
// hostContracts.cpp defines them once; each forwards to what a program has installed here:
//   transmitter      SetTransmit; by default one that accepts every handler and sends
//                    nothing
//   HTTP client      SetHttpClient; by default one that ignores the switch
//   CConfig answers  SetConfigSource; by default the answers of the machine data
//   machine data     SetMachineData; by default the machine's real answers
//   online conf      SetOnlineConfStore; by default a store that hands the map to the sink
//                    of SetOnlineConfSink, which by default drops it
//   log entries      SetLogSink; by default the logger writes its own lines
// The source and the store receive the CConfig or COnlineClientConf that the module called,
// so a host can tell which object was used. The log sink is a hook of the utility-library
// stand-in; a host on the agent's own libzulUtil.so.1 leaves logging to that library.
//
// A program links the object library orvel_reference_host and must export its symbols
// (ENABLE_EXPORTS), so that the module binds to these definitions. The CConfig and
// COnlineClientConf objects themselves are the program's: it constructs them, which
// records them as the process-wide instances. This file pair uses only the headers that
// an installed tree has, so an integrator can start a host from it.
//
// Thread-safe for the forwarding and for the Set calls of the transmitter, HTTP client,
// source, store and log sink. REQUIRES: SetMachineData and SetOnlineConfSink are called
// while the control module makes no host call; every installed object outlives its
// installation.

#ifndef ORVEL_HOST_HOST_CONTRACTS_H_
#define ORVEL_HOST_HOST_CONTRACTS_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "httpClient.h"
#include "machineData.h"
#include "msgTransmit.h"
#include "zulLogMessage.h"

class CConfig;
class COnlineClientConf;

class CHostContracts {
public:
    // What the CConfig getters answer: each member gets the CConfig the module called and
    // the getter's arguments, and its result is the getter's.
    class IConfigSource {
    public:
        virtual ~IConfigSource() {}
        virtual bool GetClientVersion(const CConfig& config, std::string& version) = 0;
        virtual bool GetUpdateVersion(const CConfig& config, std::string& version) = 0;
        virtual bool GetMachineName(const CConfig& config, std::string& name) = 0;
        virtual bool GetSysInfo(const CConfig& config, std::string& info) = 0;
        // Appends at most nMaxCount address texts.
        virtual bool GetLocalIpList(const CConfig& config, std::vector<std::string>& ipList,
                                    int nMaxCount) = 0;
    };

    // Where COnlineClientConf::SetOnlineClientConf goes: the store the module called and
    // the new configuration set, which the caller destroys after the call.
    class IOnlineConfStore {
    public:
        virtual ~IOnlineConfStore() {}
        virtual bool SetOnlineClientConf(const COnlineClientConf& store,
                                         const std::map<std::string, std::string>& conf) = 0;
    };

    using OnlineConfSink = std::function<void(const std::map<std::string, std::string>&)>;
    using LogSink = zul::CLogMessage::Sink;

    // A null or empty argument restores the default.
    static void SetTransmit(IMsgTransmit* pTransmit);
    static void SetHttpClient(IHttpClient* pHttpClient);
    static void SetConfigSource(IConfigSource* pSource);
    static void SetMachineData(const CMachineData* pMachineData);
    static void SetOnlineConfStore(IOnlineConfStore* pStore);
    static void SetOnlineConfSink(OnlineConfSink sink);
    static void SetLogSink(LogSink sink);

    // What the contract definitions forward to at this moment.
    static IMsgTransmit* Transmit();
    static IHttpClient* HttpClient();
    static IConfigSource* ConfigSource();
    static IOnlineConfStore* OnlineConfStore();
};

#endif  // ORVEL_HOST_HOST_CONTRACTS_H_
