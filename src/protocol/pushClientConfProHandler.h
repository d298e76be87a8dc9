// CPushClientConfProHandler: the handler of pushed client configuration
// ("T_MSG_PUSH_CLIENT_CONF").
//
// It checks the body and turns the string members of its "client_conf" object into a
// configuration map, then applies it, always in this order: the host's online
// configuration (when the host has one), the owner's switch store, the HTTPS switch, and
// the configuration listeners. A body that fails a check gets one fixed log line and
// changes nothing.
//
// Thread-safe. A push's three effects (the host's copy, the store, the HTTPS switch) are
// applied as one unit under the push lock, so the three always come from the same push,
// the last one applied; the lock is released before the listeners are notified.
// - A push on another thread waits until the effects in progress are done, then applies
//   its own; its notification waits for a run in progress (one run at a time).
// - A push from inside a listener, of a push's run or of a direct OnWork run, applies its
//   effects at once and its notification folds into the run in progress as one more pass,
//   so every listener hears of the newest configuration last.
// - A push that the host delivers on the same thread from inside the effects (from inside
//   SetOnlineClientConf or SetHttpsEnable) is queued whole and applied whole after the
//   outer push's effects, before the lock is released; one notification follows for both.
// Nothing that holds the push lock, the host's SetOnlineClientConf and SetHttpsEnable
// included, may wait for a run of the registry (OnWork, RemoveMsgHandler) or for a push on
// another thread.

#ifndef ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_
#define ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_

#include <deque>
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
    // The schedule tests name the handler's mutex through this peer.
    friend class CPushClientConfProHandlerPeer;

    using ConfMap = std::map<std::string, std::string>;
    // Pushes the host delivered from inside the effects of the push in progress on this
    // thread, in their order; kept on that push's stack.
    using NestedPushes = std::deque<ConfMap>;

    // Applies confMap's effects, then those of the pushes the host delivers meanwhile on
    // this thread, each whole, one after the other.
    void ApplyAll(ConfMap&& confMap) ORVEL_EXCLUDES(m_queueMutex);
    // The three effects of one push, in their fixed order; confMap is used up.
    void ApplyEffects(ConfMap& confMap) ORVEL_REQUIRES(m_queueMutex);
    // Runs the registry's OnWork. Touches no member: a listener may stop the module, and
    // the transmitter may then free this handler, while it runs.
    void Notify() ORVEL_EXCLUDES(m_queueMutex);

    // Constant after construction.
    COrvelControlPrivate* const m_pOwner;  // not owned

    // Held across a push's effects and nothing else. The module's one lock order:
    //   a registry run (CConfMsgHandlerMgr::m_handlerMutex)
    //     -> m_queueMutex -> the owner's switch-store lock (m_confMutex).
    // So a listener may push, and a push never holds this lock while it takes a registry
    // lock (the notification comes after the release; clang checks it on Notify).
    zul::CMutexUtil m_queueMutex;
};

#endif  // ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_
