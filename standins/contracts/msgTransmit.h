// IMsgTransmit: the host's message transmitter, reached through GetMsgTransmitInstance().
//
// The host defines both; the control module only declares them and leaves them
// unresolved until the host process loads it. The transmitter delivers every server
// message to the handler registered for its message type and sends replies to the
// server. Its operations are called from several host threads.

#ifndef ORVEL_CONTRACTS_MSG_TRANSMIT_H_
#define ORVEL_CONTRACTS_MSG_TRANSMIT_H_

#include <string>

class IProtocolHandler;

class IMsgTransmit {
public:
    virtual ~IMsgTransmit() {}

    // True when pHandler is registered: from then on every message of type reaches
    // pHandler->handler(body). The transmitter keeps its own copy of type. Accepted or
    // not, the handler now belongs to the transmitter, which deletes it at the
    // RemoveHandler for it; the control module never deletes a handler it has given away.
    virtual bool AddHandler(const std::string& type, IProtocolHandler* pHandler) = 0;

    // After it returns the transmitter no longer calls pHandler for type. Accepts a
    // handler that was never registered.
    virtual bool RemoveHandler(const std::string& type, IProtocolHandler* pHandler) = 0;

    // Sends one message to the server under traceId. May be called from inside a
    // delivery.
    virtual bool SendMsg(const std::string& type, const std::string& body,
                         const std::string& traceId, int nPriority, int nFlags) = 0;
};

// The host's transmitter; the same usable object from before the control module starts
// until after it is destroyed.
IMsgTransmit* GetMsgTransmitInstance();

#endif  // ORVEL_CONTRACTS_MSG_TRANSMIT_H_
