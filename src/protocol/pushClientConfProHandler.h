// CPushClientConfProHandler: the handler of pushed client configuration
// ("T_MSG_PUSH_CLIENT_CONF").
//
// It checks the body and turns the string members of its "client_conf" object into a
// configuration map, then applies it, always in this order: the host's online
// configuration (when the host has one), the owner's switch store, the HTTPS switch, and
// the configuration listeners. A body that fails a check gets one fixed log line and
// changes nothing.
//
// Thread-safe, and no lock of the handler is held while the host runs: pushes hand over.
// The push that finds no other being applied applies its three effects (the host's copy,
// the store, the HTTPS switch), then every push handed over to it meanwhile, each whole,
// in the order they arrived, and then tells the listeners once for all of them (the
// registry's OnWork). A push that arrives while another is being applied, from any
// thread, the host's own calls on the applying thread included, is handed over whole and
// its handler returns at once. So the three effects always come from the same push, the
// last one applied, and a host whose SetOnlineClientConf or SetHttpsEnable waits for its
// other threads, which deliver pushes meanwhile, never hangs.
//
// A host call that throws ends its own push's effects; the pushes handed over are still
// applied and the listeners told, then the first exception leaves handler. What a listener
// may do while it is told is in confMsgHandlerMgr.h.

#ifndef ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_
#define ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_

#include <exception>
#include <list>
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
    // Pushes by arrival. A list, so that a push's node is made before the hand-over lock is
    // taken and only moved under it: handing over never allocates and never fails.
    using Pushes = std::list<ConfMap>;

    // True when the calling thread is to apply push (no push is being applied); otherwise
    // push has been handed over to the thread that is applying, and is left empty.
    bool HandOver(Pushes& push) ORVEL_EXCLUDES(m_queueMutex);
    // Moves the next push handed over into next and returns true; when none is left, ends
    // the application and returns false.
    // REQUIRES: next is empty.
    bool TakeNext(Pushes& next) ORVEL_EXCLUDES(m_queueMutex);
    // Applies the single push in pushes, then every push handed over meanwhile, and tells
    // the listeners once; rethrows the first exception of a host call after that.
    void ApplyAll(Pushes& pushes) ORVEL_EXCLUDES(m_queueMutex);
    // Applies the single push in pushes and removes it; keeps the first exception of a host
    // call in firstFailure. True when the push reached the switch store.
    bool ApplyFront(Pushes& pushes, std::exception_ptr& firstFailure) ORVEL_EXCLUDES(m_queueMutex);
    // The three effects of one push, in their fixed order; confMap is used up. bStored is
    // set once the switch store holds the push. Throws what the host's calls throw.
    void ApplyEffects(ConfMap& confMap, bool& bStored) ORVEL_EXCLUDES(m_queueMutex);
    // Runs the registry's OnWork. Touches no member: a listener may stop the module, and
    // the transmitter may then free this handler, while it runs.
    static void Notify();

    // Constant after construction.
    COrvelControlPrivate* const m_pOwner;  // not owned

    // The hand-over. Held only to hand a push over or to take one, never across a call
    // out of the module, so no host thread ever waits for another through it. It comes
    // last in the module's lock order (confMsgHandlerMgr.h) beside the store's lock: no
    // other lock is taken while it is held.
    zul::CMutexUtil m_queueMutex;
    Pushes m_queue ORVEL_GUARDED_BY(m_queueMutex);    // handed over, oldest first
    bool m_bApplying ORVEL_GUARDED_BY(m_queueMutex);  // a thread is applying pushes
};

#endif  // ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_
