// CPushClientConfProHandler: the handler of pushed client configuration
// ("T_MSG_PUSH_CLIENT_CONF").
//
// It checks the body and turns the string members of its "client_conf" object into a
// configuration map, then hands the map to its push queue (pushQueue.h), which applies it
// in the fixed order: the host's online configuration (when the host has one), the owner's
// switch store, the HTTPS switch, and the configuration listeners. A body that fails a
// check gets one fixed log line and changes nothing.
//
// Thread-safe: handler may run on any threads at once, and from inside the host's calls and
// the listeners it makes. What a listener may do while it is told is in confMsgHandlerMgr.h.

#ifndef ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_
#define ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_

#include <map>
#include <string>

#include "protocol/json.h"
#include "protocolHandler.h"

class COrvelControlPrivate;
class CPushQueue;

class CPushClientConfProHandler : public IProtocolHandler {
public:
    // REQUIRES: pOwner outlives every call of handler made before Stop.
    explicit CPushClientConfProHandler(COrvelControlPrivate* pOwner);
    ~CPushClientConfProHandler() override;

    CPushClientConfProHandler(const CPushClientConfProHandler&) = delete;
    CPushClientConfProHandler& operator=(const CPushClientConfProHandler&) = delete;

    void handler(const std::string& body) override;

    // The module stops: pushes not yet applied are dropped, and a push being applied is the
    // last. Called before the handler leaves the transmitter; allocates nothing.
    void Stop();

    // Adds the string members of the object conf to confMap, names and values cut at their
    // first NUL; a name already in the map keeps its value. Always true.
    // REQUIRES: conf is an object.
    ORVEL_JSON_LOCAL static bool ParseJson(const orvel_json::Value& conf,
                                           std::map<std::string, std::string>& confMap);

private:
    // The schedule tests name the queue's mutex through this peer.
    friend class CPushClientConfProHandlerPeer;

    // Constant after construction; one reference of it is the handler's.
    CPushQueue* const m_pQueue;
};

#endif  // ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_
