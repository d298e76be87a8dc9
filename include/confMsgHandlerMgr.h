// CConfMsgHandlerMgr: the process-wide registry of configuration listeners.
//
// Other modules reach it through CSingleton<CConfMsgHandlerMgr>::GetInstance(), file
// listeners with AddMsgHandler and withdraw them by id with RemoveMsgHandler. Filing and
// withdrawal never change the live table's membership directly: a filing waits in a
// pending table, a withdrawal blanks the live entry at once and queues the id. Each
// OnWork run, made after every applied push, files the pending listeners, erases the
// queued ids and then notifies every live listener (calls its OnConfMsg()) in ascending
// id order.
//
// Thread-safe, with any utility mutex, re-entrant or not: no path takes a mutex that its
// own thread already holds. AddMsgHandler, RemoveMsgHandler and OnWork may be called from
// any thread and from inside a listener's OnConfMsg().
//
// What a listener is promised and may do, and how a module shares the registry
// (AcquireInstance and ReleaseInstance, from any thread at any time), is stated once, in
// docs/integration.md, "Listeners and the registry".

#ifndef ORVEL_INCLUDE_CONF_MSG_HANDLER_MGR_H_
#define ORVEL_INCLUDE_CONF_MSG_HANDLER_MGR_H_

#include <atomic>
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
    // REQUIRES: the caller holds a reference to this registry, or is inside a listener.
    bool OnWork() ORVEL_EXCLUDES(m_addMutex, m_freeMutex);

    // Takes a reference to the process-wide registry for the caller: makes the registry
    // when there is none, adopts the release owed to a run in progress when the last
    // reference went while it ran, or counts one more. False, taking nothing, when the
    // registry in place holds no reference at all (its maker constructed it and owns it).
    // Any thread, any time: serialised with ReleaseInstance and the control module's
    // start and stop.
    static bool AcquireInstance();

    // Releases one reference taken with AcquireInstance. The last one deletes the
    // registry, or, while a run is in progress on any thread, is owed: the last run to
    // leave makes it, unless AcquireInstance adopts it first. Allocates nothing.
    static void ReleaseInstance();

private:
    // The unit tests set the id counter and look at the tables through this peer.
    friend class CConfMsgHandlerMgrPeer;

    // True when a run of this registry is in progress on the calling thread, which then
    // holds m_handlerMutex.
    bool RunsOnThisThread() const;
    // Tells the analysis what RunsOnThisThread() has established.
    void AssumeRunHeld() const ORVEL_ASSERT_CAPABILITY(m_handlerMutex);

    // The release lock: serialises taking and releasing references with the releases
    // that runs make as they end. Process-wide; taken last, after any other lock of the
    // module.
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

    // The fields stand in the order the library's layout fixes; what guards each:
    //   m_handlerMutex (the live table's lock, first in the lock order):
    //       m_mapHandler, m_bFreePending, m_bPassRequested
    //   m_addMutex (after m_handlerMutex, never with m_freeMutex):
    //       m_nItemId, m_mapAddHandler, m_setLiveId
    //   m_freeMutex (after m_handlerMutex, never with m_addMutex):
    //       m_setFreeId
    //   none, an atomic: m_bAddPending
    // The whole module's lock order: src/common/lockOrder.h.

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
