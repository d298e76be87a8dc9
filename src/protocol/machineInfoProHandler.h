// CMachineInfoProHandler: the handler of the server's "T_MSG_MACHINE_INFO" request.
//
// It checks and parses the body, takes the command index and trace id, has a
// CMachineInfoRspProtocol build the "T_MSG_MACHINE_INFO_RSP" report and sends it through
// the host's transmitter under the request's trace id. A body that fails a check gets one
// fixed log line and no reply.
//
// Stateless; thread-safe: overlapping calls share nothing.

#ifndef ORVEL_PROTOCOL_MACHINE_INFO_PRO_HANDLER_H_
#define ORVEL_PROTOCOL_MACHINE_INFO_PRO_HANDLER_H_

#include <string>

#include "protocolHandler.h"

class CMachineInfoProHandler : public IProtocolHandler {
public:
    CMachineInfoProHandler() {}
    ~CMachineInfoProHandler() override {}

    void handler(const std::string& body) override;
};

#endif  // ORVEL_PROTOCOL_MACHINE_INFO_PRO_HANDLER_H_
