// CPushSequence: the one order in which the process applies pushed client configuration,
// whichever module instance a push was delivered to.
//
// A push is applied whole, one at a time, in the fixed order: the host's online
// configuration, the instance's switch store, the HTTPS switch read from that store, and
// then the listeners are notified. The thread whose delivery finds no push being applied
// applies it, and then each push that waits, in the order they arrived, until none does.
// At most one push of each instance waits: a newer one of the same instance replaces it and
// waits behind every push that arrived before it. So the host never has two push calls in
// flight at once, the newest push wins, across instances as within one, and no instance
// loses its own newest push to another's. A delivery made from inside a registry
// run that no push started is applied at that run's end (listener/afterRun.h), since its
// thread holds the run's lock and the host's calls must not run under it.
//
// Each push names the instance it was delivered to. An instance joins the sequence when it
// is made and leaves it at its stop: its waiting push is dropped, and the stop waits only
// while a push writes into its store (done under the sequence's lock), never across a host
// call. What a host sees of all this is stated once, in docs/integration.md ("Overlapping
// pushes").
//
// Thread-safe. One object for the process (Get()), in static storage and never destroyed,
// so that it outlives every instance and every thread that applies.

#ifndef ORVEL_PROTOCOL_PUSH_SEQUENCE_H_
#define ORVEL_PROTOCOL_PUSH_SEQUENCE_H_

#include <exception>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/neverDestroyed.h"
#include "listener/afterRun.h"
#include "threadAnnotations.h"
#include "zulMutexUtil.h"

class COrvelControlPrivate;

class CPushSequence final : public CAfterRunWork {
public:
    using ConfMap = std::map<std::string, std::string>;

    static CPushSequence& Get();

    CPushSequence(const CPushSequence&) = delete;
    CPushSequence& operator=(const CPushSequence&) = delete;

    // An instance joins: returns the number by which its pushes are known, never 0 and
    // never given twice in the process.
    unsigned long Join() ORVEL_EXCLUDES(m_sequenceMutex);

    // The instance numbered nInstance stops: waits for a push that is writing into its
    // store, drops its waiting push, and from then on its pushes are dropped and its store
    // is not touched. A push of it already being applied goes on without its store.
    // Allocates nothing and throws nothing; a second call changes nothing.
    void Leave(unsigned long nInstance) ORVEL_EXCLUDES(m_sequenceMutex);

    // Applies confMap, delivered to the instance numbered nInstance, or leaves it waiting
    // (see above). Rethrows the first exception of the pushes this thread applied.
    // REQUIRES: pOwner is the instance numbered nInstance; it is used only while that
    // instance has not left.
    void Deliver(COrvelControlPrivate* pOwner, unsigned long nInstance, ConfMap confMap)
        ORVEL_EXCLUDES(m_sequenceMutex);

private:
    // The schedule tests name the sequence's lock through this peer.
    friend class CPushSequencePeer;
    friend class NeverDestroyed<CPushSequence>;

    // One push, and the instance it belongs to.
    struct CPush {
        COrvelControlPrivate* pOwner;  // not owned
        unsigned long nInstance;
        ConfMap confMap;
    };

    CPushSequence();
    ~CPushSequence() = default;  // never runs

    bool HasJoined(unsigned long nInstance) const ORVEL_REQUIRES(m_sequenceMutex);
    // Moves the waiting push of the instance numbered nInstance, if one waits, to the end of
    // into. Allocates nothing.
    void TakeWaitingOf(unsigned long nInstance, std::list<CPush>& into)
        ORVEL_REQUIRES(m_sequenceMutex);

    // The push that waits longest, or none; then the application ends.
    // REQUIRES: this thread applies.
    std::optional<CPush> TakeNext() ORVEL_EXCLUDES(m_sequenceMutex);
    // Applies push, then each waiting push, until none waits; the first exception met.
    // REQUIRES: this thread applies.
    std::exception_ptr ApplyAll(CPush push) ORVEL_EXCLUDES(m_sequenceMutex);
    // One push: its effects, then, when it reached the store, the listeners' run.
    std::exception_ptr ApplyOne(CPush& push) ORVEL_EXCLUDES(m_sequenceMutex);
    // Replaces the owner's store with the push's map, which is used up. False, changing
    // nothing, when the owner has left.
    bool Store(CPush& push) ORVEL_EXCLUDES(m_sequenceMutex);
    // The owner's stored "https_enable" switch, as COrvelControlPrivate::GetHttpsSwitch
    // gives it; false also when the owner has left.
    bool ReadHttpsSwitch(const CPush& push, std::string& value) ORVEL_EXCLUDES(m_sequenceMutex);
    // The push left to the end of a run: applied now, with any that waits after it.
    std::exception_ptr RunAfter() override;

    // Held to queue or take a push, to join or leave, and around a push's calls of its
    // owner's store (never around a host call); a stop so waits for a store write. Comes
    // after the registry's live-table lock and before the store's lock
    // (common/lockOrder.h).
    zul::CMutexUtil m_sequenceMutex;

    // Guarded by m_sequenceMutex.
    // By arrival, at most one of each instance. A list, so that a push's node is made
    // before the lock and only moved under it, and a stop moves its own out and frees
    // nothing under the lock.
    std::list<CPush> m_waiting ORVEL_GUARDED_BY(m_sequenceMutex);
    bool m_bApplying ORVEL_GUARDED_BY(m_sequenceMutex);  // a thread applies, or a run will
    unsigned long m_nLastInstance ORVEL_GUARDED_BY(m_sequenceMutex);
    std::set<unsigned long> m_setJoined ORVEL_GUARDED_BY(m_sequenceMutex);
};

#endif  // ORVEL_PROTOCOL_PUSH_SEQUENCE_H_
