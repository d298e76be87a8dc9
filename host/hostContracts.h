// CHostContracts: where the reference host's definitions of the host contracts go.
//
// The reference host defines everything the control module leaves for its host to
// define: GetMsgTransmitInstance(), GetHttpInstance(), the CConfig getters and
// COnlineClientConf::SetOnlineClientConf. Those definitions forward to what a program has
// installed here:
//   transmitter      SetTransmit; by default one that accepts every handler and sends
//                    nothing
//   HTTP client      SetHttpClient; by default one that ignores the switch
//   machine data     SetMachineData; by default the machine's real answers
//   online conf      SetOnlineConfSink; by default the configuration is dropped
// A program links the object library orvel_reference_host and must export its symbols
// (ENABLE_EXPORTS), so that the module binds to these definitions. The CConfig and
// COnlineClientConf objects themselves are the program's: it constructs them, which
// records them as the process-wide instances.
//
// Thread-safe for the forwarding. REQUIRES: the Set calls are made before the control
// module starts and the installed objects outlive it.

#ifndef ORVEL_HOST_HOST_CONTRACTS_H_
#define ORVEL_HOST_HOST_CONTRACTS_H_

#include <functional>
#include <map>
#include <string>

#include "httpClient.h"
#include "machineData.h"
#include "msgTransmit.h"

class CHostContracts {
public:
    using OnlineConfSink = std::function<void(const std::map<std::string, std::string>&)>;

    // A null argument restores the default.
    static void SetTransmit(IMsgTransmit* pTransmit);
    static void SetHttpClient(IHttpClient* pHttpClient);
    static void SetMachineData(const CMachineData* pMachineData);
    static void SetOnlineConfSink(OnlineConfSink sink);

    static IMsgTransmit* Transmit();
    static IHttpClient* HttpClient();
    static const CMachineData& MachineData();
    static void DeliverOnlineConf(const std::map<std::string, std::string>& conf);
};

#endif  // ORVEL_HOST_HOST_CONTRACTS_H_
