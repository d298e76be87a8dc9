// CPushClientConfProHandler: the handler of pushed client configuration
// ("T_MSG_PUSH_CLIENT_CONF").
//
// It checks the body and turns the string members of its "client_conf" object into a
// configuration map, then hands the map, as a push of its owner's instance, to the
// process's push sequence (pushSequence.h), which applies it in the fixed order: the host's
// online configuration (when the host has one), the owner's switch store, the HTTPS switch,
// and the configuration listeners. A body that fails a check gets one fixed log line and
// changes nothing.
//
// Thread-safe: handler may run on any threads at once, and from inside the host's calls and
// the listeners it notifies. Once the owner has stopped, a push delivered to it is dropped;
// the handler itself is the transmitter's, and the module never touches it after handing it
// over but to pass it back to RemoveHandler.

#ifndef ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_
#define ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_

#include <map>
#include <string>

#include "protocol/json.h"
#include "protocolHandler.h"

class COrvelControlPrivate;

class CPushClientConfProHandler : public IProtocolHandler {
public:
    // REQUIRES: pOwner is used only until it stops; it outlives the handler's calls that
    // began before its stop.
    explicit CPushClientConfProHandler(COrvelControlPrivate* pOwner);

    CPushClientConfProHandler(const CPushClientConfProHandler&) = delete;
    CPushClientConfProHandler& operator=(const CPushClientConfProHandler&) = delete;

    void handler(const std::string& body) override;

    // Adds the string members of the object conf to confMap, names and values cut at their
    // first NUL; a name already in the map keeps its value. Always true.
    // REQUIRES: conf is an object.
    ORVEL_JSON_LOCAL static bool ParseJson(const orvel_json::Value& conf,
                                           std::map<std::string, std::string>& confMap);

private:
    // Constant after construction.
    COrvelControlPrivate* const m_pOwner;  // not owned
    const unsigned long m_nOwnerInstance;  // the owner's number in the push sequence
};

#endif  // ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_
