// CConfMsgHandlerMgr: the process-wide registry of configuration listeners.
//
// Other modules reach it through CSingleton<CConfMsgHandlerMgr>::GetInstance(), file
// listeners with AddMsgHandler and withdraw them by id with RemoveMsgHandler. Filing and
// withdrawal never change the live table's membership directly: a filing waits in a
// pending table, a withdrawal blanks the live entry at once and queues the id. Each
// OnWork run, made after every applied push, files the pending listeners, erases the
// queued ids and then calls OnConfMsg() on every live listener in ascending id order.
//
// Thread-safe, with any utility mutex, re-entrant or not: no path takes a mutex that its
// own thread already holds. AddMsgHandler, RemoveMsgHandler and OnWork may be called from
// any thread and from inside a listener's OnConfMsg().
//
// The listener contract (the one statement of it; the guides summarise it):
// - OnConfMsg() is called once for each applied push, after that push's effects and
//   before the next push's, on the thread that applied it (or that ran OnWork itself), with
//   the live table's lock held. The registry ignores the result and never deletes a
//   listener.
// - Filing never waits for a run in progress; a listener filed during a run is notified
//   from the next pass on: the run's extra pass when one was asked for, else the next run.
// - A withdrawal on another thread waits until the listener call in progress has ended;
//   once RemoveMsgHandler has returned, the withdrawn listener is not being called and
//   never will be again, so its owner may destroy it. A listener withdrawn from inside a
//   listener is not called again, not even later in the same run.
// - Runs never overlap: OnWork on another thread waits for the run in progress. An OnWork
//   from inside a listener asks the run in progress for one more pass, made once the
//   current one has ended. A push from inside a listener is queued and applied once the run
//   has released its lock, and then told as any push is (the integration guide's
//   "Overlapping pushes"); a listener that causes a push at every call therefore keeps the
//   pushes going.
// - From inside OnConfMsg() a listener may read switches, file and withdraw listeners,
//   push, run OnWork and stop or restart the module.
// - A listener must not wait for another thread that pushes, withdraws a listener or runs
//   OnWork: that thread may be waiting for the run the listener is part of.
// - An exception thrown by a listener ends that run and leaves OnWork with every lock
//   released; the next run works as usual.
// - A failed allocation (std::bad_alloc) leaves AddMsgHandler, RemoveMsgHandler or OnWork
//   with the tables as they were before that step: a listener is filed or not, withdrawn
//   or still filed, never half.
//
// The registry's lifetime: the references that CSingleton<CConfMsgHandlerMgr> counts and
// every run in progress keep it. A run holds it from its start until it has left, so that
// whatever stops and starts of the module happen meanwhile, on any thread, the registry is
// freed only after every run of it has left.
//
// Its own locks: the live table's, m_handlerMutex, first; then m_addMutex or m_freeMutex,
// never both. The whole module's lock order is beside the module's private locks.

#ifndef ORVEL_INCLUDE_CONF_MSG_HANDLER_MGR_H_
#define ORVEL_INCLUDE_CONF_MSG_HANDLER_MGR_H_

#include <atomic>
#include <cassert>
#include <map>
#include <set>

// Contract headers by the include path alone, never from this header's folder, so that an
// agent's own confMsgHandler.h, singleton.h and zulMutexUtil.h win over ours.
#include <confMsgHandler.h>
#include <singleton.h>
#include <zulMutexUtil.h>

#include "threadAnnotations.h"

class CConfMsgHandlerMgr : public CSingleton<CConfMsgHandlerMgr> {
public:
    CConfMsgHandlerMgr();

    // Calls and deletes no listener and takes no lock.
    // REQUIRES: no other thread is inside the registry.
    ~CConfMsgHandlerMgr() override;

    // Files pHandler (null allowed; it is never called) and returns its id, or 0 when
    // 4096 candidate ids in a row are in use.
    unsigned long AddMsgHandler(IConfMsgHandler* pHandler) ORVEL_EXCLUDES(m_addMutex);

    // Withdraws the listener filed under id, live or still pending. An id that is in
    // neither table changes nothing.
    void RemoveMsgHandler(unsigned long id) ORVEL_EXCLUDES(m_addMutex, m_freeMutex);

    // One notification run, or one more pass of the run in progress when called from
    // inside one of its listeners. Always true.
    bool OnWork() ORVEL_EXCLUDES(m_addMutex, m_freeMutex);

    // Takes a starting module's reference to the process-wide registry: creates it, as
    // CSingleton<CConfMsgHandlerMgr>::NewInstance() does, when there is none, or adopts the
    // release that is owed while a run is in progress (the last reference went meanwhile,
    // and the run would free it as it leaves). False when the registry exists and another party
    // holds it: the caller then holds no reference. REQUIRES: serialised with the caller's own
    // NewInstance and RemoveInstance calls.
    static bool AcquireInstance();

    // Releases one reference to the process-wide registry, as
    // CSingleton<CConfMsgHandlerMgr>::RemoveInstance() does, except that the last one, while
    // a run is in progress on any thread, is owed: the last run to leave makes it, unless
    // AcquireInstance adopts it meanwhile. Allocates nothing.
    // REQUIRES: serialised with the caller's own NewInstance and RemoveInstance calls.
    static void ReleaseInstance();

private:
    // The unit tests set the id counter and look at the tables through this peer.
    friend class CConfMsgHandlerMgrPeer;

    // True when a run of this registry is in progress on the calling thread, which then
    // holds m_handlerMutex.
    bool RunsOnThisThread() const;
    // Tells the analysis what RunsOnThisThread() has established; checks it in debug
    // builds.
    void AssumeRunHeld() const ORVEL_ASSERT_CAPABILITY(m_handlerMutex) {
        assert(RunsOnThisThread());
    }

    // Serialises AcquireInstance, ReleaseInstance and the releases made as runs end. Taken
    // last, after any other lock of the module.
    static zul::CMutexUtil& ReleaseMutex();

    // A free id, 0 when none of 4096 candidates is free.
    unsigned long GetItemId() ORVEL_REQUIRES(m_addMutex);

    void Withdraw(unsigned long id) ORVEL_REQUIRES(m_handlerMutex)
        ORVEL_EXCLUDES(m_addMutex, m_freeMutex);

    // The passes of one run, under the live table's lock.
    void RunPasses() ORVEL_EXCLUDES(m_handlerMutex, m_addMutex, m_freeMutex);

    // The three steps of a pass; a run holds the live table's lock across all its passes.
    // A pass merges the pending table when m_bAddPending is set and erases the withdrawn
    // ids when m_bFreePending is set.
    void ParseAddMap() ORVEL_REQUIRES(m_handlerMutex) ORVEL_EXCLUDES(m_addMutex, m_freeMutex);
    void ParseFreeSets() ORVEL_REQUIRES(m_handlerMutex) ORVEL_EXCLUDES(m_addMutex, m_freeMutex);
    void ParseMsg() ORVEL_REQUIRES(m_handlerMutex);

    // Lock order: m_handlerMutex first; m_addMutex and m_freeMutex after it, and never
    // held together (the module's whole order: src/common/lockOrder.h).

    // Next id candidate; never 0 between calls.
    unsigned long m_nItemId ORVEL_GUARDED_BY(m_addMutex);

    zul::CMutexUtil m_handlerMutex;
    // Live listeners by id; a null listener marks an entry withdrawn since the last pass.
    std::map<unsigned long, IConfMsgHandler*> m_mapHandler ORVEL_GUARDED_BY(m_handlerMutex);

    zul::CMutexUtil m_addMutex ORVEL_ACQUIRED_AFTER(m_handlerMutex);
    // Listeners filed since the last pass.
    std::map<unsigned long, IConfMsgHandler*> m_mapAddHandler ORVEL_GUARDED_BY(m_addMutex);
    // m_mapAddHandler is not empty. Written under m_addMutex, read by a pass without it, so
    // that a pass with nothing filed takes no further lock; a filing the pass misses is
    // merged by the next one, as if it had come after the merge.
    std::atomic<bool> m_bAddPending;

    zul::CMutexUtil m_freeMutex ORVEL_ACQUIRED_AFTER(m_handlerMutex);
    // Ids withdrawn since the last pass.
    std::set<unsigned long> m_setFreeId ORVEL_GUARDED_BY(m_freeMutex);
    // m_setFreeId is not empty. Every withdrawal holds the live table's lock, so a pass
    // reads this without m_freeMutex.
    bool m_bFreePending ORVEL_GUARDED_BY(m_handlerMutex);

    // The keys of m_mapHandler, kept in step by the passes, so that filing can check an
    // id without the live table's lock and so never waits for a run.
    std::set<unsigned long> m_setLiveId ORVEL_GUARDED_BY(m_addMutex);
    // A listener of the run in progress asked for one more pass.
    bool m_bPassRequested ORVEL_GUARDED_BY(m_handlerMutex);
};

#endif  // ORVEL_INCLUDE_CONF_MSG_HANDLER_MGR_H_
