// IProtocolHandler: the base of every message handler that the control module registers
// with the host's message transmitter.
//
// The transmitter calls handler() with the body of each message of the type under which
// the object is registered. A handler deals with every outcome itself (a reply, a log
// line, a dropped message) and tells the transmitter nothing. Whether a handler may be
// called from several threads at once is up to each derived class.

#ifndef ORVEL_INCLUDE_PROTOCOL_HANDLER_H_
#define ORVEL_INCLUDE_PROTOCOL_HANDLER_H_

#include <string>

class IProtocolHandler {
public:
    virtual ~IProtocolHandler() {}

    virtual void handler(const std::string& body) = 0;
};

#endif  // ORVEL_INCLUDE_PROTOCOL_HANDLER_H_
