// CPushQueue: one push handler's pushes, applied one at a time by the applying thread,
// with at most one push queued and no lock of the module held around the host's calls. What
// a host sees of it (the newest push wins, which thread applies, what exceptions do) is
// stated once, in docs/integration.md ("Overlapping pushes").
//
// The thread whose delivery finds no push being applied applies it and then each queued
// push; a delivery made from inside a registry run that no push started is left to that
// run's end (listener/afterRun.h), since its thread holds the run's lock.
//
// Thread-safe. Reference-counted: the handler holds one reference and the applying thread
// another while it applies, since a listener may stop the module, and the transmitter then
// free the handler, while it runs.

#ifndef ORVEL_PROTOCOL_PUSH_QUEUE_H_
#define ORVEL_PROTOCOL_PUSH_QUEUE_H_

#include <atomic>
#include <exception>
#include <list>
#include <map>
#include <string>

#include "common/lockOrder.h"
#include "listener/afterRun.h"
#include "threadAnnotations.h"
#include "zulMutexUtil.h"

class COrvelControlPrivate;

class CPushQueue final : public CAfterRunWork {
public:
    using ConfMap = std::map<std::string, std::string>;
    // A push's map in a list node of its own, made before any lock is taken and only moved
    // under it, so that queueing never allocates and never fails.
    using Pushes = std::list<ConfMap>;

    // Holds one reference, the caller's.
    // REQUIRES: pOwner outlives every delivery made before Stop.
    explicit CPushQueue(COrvelControlPrivate* pOwner);

    CPushQueue(const CPushQueue&) = delete;
    CPushQueue& operator=(const CPushQueue&) = delete;

    // Applies the one push in push, or queues it; see above. Rethrows the first exception
    // of the pushes this thread applied.
    void Deliver(Pushes& push) ORVEL_EXCLUDES(m_queueMutex);

    // From the module's stop, before its store's lock is taken: waits for a push that
    // another thread is writing into the owner's store; from then on the owner is not used,
    // a queued push and every later one are dropped, and the applying thread stops after
    // the push it is on. Allocates nothing and throws nothing.
    void Stop() ORVEL_EXCLUDES(m_ownerMutex, m_queueMutex);

    // Releases a reference; the last one deletes the queue.
    void Unref();

private:
    // The schedule tests name the queue's mutex through the handler's peer.
    friend class CPushClientConfProHandlerPeer;

    enum class Arrival { kApply, kQueued, kAfterRun, kDropped };

    ~CPushQueue() = default;

    // How push arrives; a queued push it replaces goes to superseded, freed by the caller
    // after the lock.
    Arrival Arrive(Pushes& push, Pushes& superseded) ORVEL_EXCLUDES(m_queueMutex);
    // Moves the queued push into next and returns true; when none is queued, or the module
    // stopped, ends the application and returns false.
    // REQUIRES: this thread is the applying thread, and next is empty.
    bool TakeNext(Pushes& next) ORVEL_EXCLUDES(m_queueMutex);
    // Applies the push in pushes, then each queued push, until none is queued.
    // REQUIRES: this thread is the applying thread.
    void ApplyAll(Pushes& pushes, std::exception_ptr& firstFailure) ORVEL_EXCLUDES(m_queueMutex);
    // One push: its effects, then, when it reached the switch store, its listeners' run.
    void ApplyOne(ConfMap& confMap, std::exception_ptr& firstFailure) ORVEL_EXCLUDES(m_queueMutex);
    // The three effects in their fixed order; confMap is used up. bStored is set once the
    // switch store holds the push.
    void ApplyEffects(ConfMap& confMap, bool& bStored) ORVEL_EXCLUDES(m_ownerMutex, m_queueMutex);
    // The push queued from inside a run, applied once that run has left.
    void RunAfter(std::exception_ptr& firstFailure) override;

    // Constant after construction.
    COrvelControlPrivate* const m_pOwner;  // not owned

    std::atomic<int> m_nRefs;

    // Held around the push's calls of its owner (the store and its HTTPS switch, never a
    // host call), and by the stop, which so waits for them before the owner goes.
    zul::CMutexUtil m_ownerMutex;
    bool m_bOwnerGone ORVEL_GUARDED_BY(m_ownerMutex);  // the module stopped

    // Held only to queue a push or take one, never across a call out of the module; last in
    // the module's lock order (common/lockOrder.h).
    zul::CMutexUtil m_queueMutex ORVEL_ACQUIRED_AFTER(m_ownerMutex);
    Pushes m_queued ORVEL_GUARDED_BY(m_queueMutex);   // at most one push
    bool m_bApplying ORVEL_GUARDED_BY(m_queueMutex);  // a thread applies, or a run will
    bool m_bStopped ORVEL_GUARDED_BY(m_queueMutex);   // the module stopped
};

#endif  // ORVEL_PROTOCOL_PUSH_QUEUE_H_
