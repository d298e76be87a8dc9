// CPushClientConfProHandler: the handler of pushed client configuration
// ("T_MSG_PUSH_CLIENT_CONF").
//
// It checks the body and turns the string members of its "client_conf" object into a
// configuration map, then applies it, always in this order: the host's online
// configuration (when the host has one), the owner's switch store, the HTTPS switch, and
// the configuration listeners. A body that fails a check gets one fixed log line and
// changes nothing.
//
// Thread-safe. Pushes are applied one at a time: a push on another thread waits until the
// push in progress has notified its listeners, so the host's copy, the store and the
// HTTPS switch always come from one push. A push caused from inside a listener, on the
// delivering thread, is applied at once and its notification folds into the run in
// progress (one more pass). So a listener must not wait for a push on another thread.

#ifndef ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_
#define ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_

#include <map>
#include <string>

#include "protocol/json.h"
#include "protocolHandler.h"
#include "threadAnnotations.h"
#include "zulMutexUtil.h"

class COrvelControlPrivate;

class CPushClientConfProHandler : public IProtocolHandler {
public:
    // REQUIRES: pOwner outlives every call of handler.
    explicit CPushClientConfProHandler(COrvelControlPrivate* pOwner);
    ~CPushClientConfProHandler() override {}

    void handler(const std::string& body) override;

    // Adds the string members of the object conf to confMap, names and values cut at their
    // first NUL; a name already in the map keeps its value. Always true.
    // REQUIRES: conf is an object.
    ORVEL_JSON_LOCAL static bool ParseJson(const orvel_json::Value& conf,
                                           std::map<std::string, std::string>& confMap);

private:
    // Applies the four effects of one push, in their fixed order.
    void Apply(std::map<std::string, std::string>&& confMap) ORVEL_REQUIRES(m_pushMutex);

    // Tells the analysis that this thread's push in progress holds m_pushMutex.
    void AssumePushHeld() const ORVEL_ASSERT_CAPABILITY(m_pushMutex) {}

    // Constant after construction.
    COrvelControlPrivate* const m_pOwner;  // not owned

    // Held across a push's effects; taken before the owner's and the registry's locks.
    zul::CMutexUtil m_pushMutex;
};

#endif  // ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_
