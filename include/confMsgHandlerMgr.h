// CConfMsgHandlerMgr: the process-wide registry of configuration listeners.
//
// Other modules reach it through CSingleton<CConfMsgHandlerMgr>::GetInstance(), file
// listeners with AddMsgHandler and withdraw them by id with RemoveMsgHandler. Filing and
// withdrawal never change the live table's membership directly: a filing waits in a
// pending table, a withdrawal blanks the live entry at once and queues the id. Each
// OnWork run, made after every applied push, files the pending listeners, erases the
// queued ids and then calls OnConfMsg() on every live listener in ascending id order.
//
// Thread-safe. AddMsgHandler, RemoveMsgHandler and OnWork may be called from any thread,
// and from inside a listener's OnConfMsg(): a listener filed there is notified from the
// next run on, and a listener withdrawn there is not called again, not even later in the
// same run. Runs never overlap, and a filing or withdrawal on another thread waits until
// the run in progress has finished; an OnWork from inside a listener does nothing. Once
// RemoveMsgHandler has returned, the withdrawn listener is not being called and never
// will be again, so its owner may destroy it. The registry never deletes a listener.

#ifndef ORVEL_INCLUDE_CONF_MSG_HANDLER_MGR_H_
#define ORVEL_INCLUDE_CONF_MSG_HANDLER_MGR_H_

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
    unsigned long AddMsgHandler(IConfMsgHandler* pHandler) EXCLUDES(m_addMutex, m_freeMutex);

    // Withdraws id; an id not in use is queued all the same and dropped by the next run.
    void RemoveMsgHandler(unsigned long id) EXCLUDES(m_addMutex, m_freeMutex);

    // One notification run. True when it ran; false, with nothing done, when called from
    // inside a listener of the run in progress on this thread.
    bool OnWork() EXCLUDES(m_handlerMutex, m_addMutex, m_freeMutex);

private:
    // The unit tests set the id counter and look at the tables through this peer.
    friend class CConfMsgHandlerMgrPeer;

    // A free id, 0 when none of 4096 candidates is free.
    unsigned long GetItemId() REQUIRES(m_handlerMutex, m_addMutex);

    // The three steps of a run; OnWork holds the live table's lock across all of them.
    void ParseAddMap() REQUIRES(m_handlerMutex) EXCLUDES(m_addMutex, m_freeMutex);
    void ParseFreeSets() REQUIRES(m_handlerMutex) EXCLUDES(m_addMutex, m_freeMutex);
    void ParseMsg() REQUIRES(m_handlerMutex);

    // Next id candidate; never 0 between calls.
    unsigned long m_nItemId GUARDED_BY(m_addMutex);

    zul::CMutexUtil m_handlerMutex ACQUIRED_AFTER(m_runMutex);
    // Live listeners by id; a null listener marks an entry withdrawn since the last run.
    std::map<unsigned long, IConfMsgHandler*> m_mapHandler GUARDED_BY(m_handlerMutex);

    zul::CMutexUtil m_addMutex ACQUIRED_AFTER(m_handlerMutex);
    // Listeners filed since the last run.
    std::map<unsigned long, IConfMsgHandler*> m_mapAddHandler GUARDED_BY(m_addMutex);

    zul::CMutexUtil m_freeMutex ACQUIRED_AFTER(m_handlerMutex);
    // Ids withdrawn since the last run.
    std::set<unsigned long> m_setFreeId GUARDED_BY(m_freeMutex);

    // Keeps runs apart; taken before any other mutex of the registry.
    zul::CMutexUtil m_runMutex;
    // True while a run is in progress, so that a listener's OnWork can be refused.
    bool m_bRunning GUARDED_BY(m_runMutex);
};

#endif  // ORVEL_INCLUDE_CONF_MSG_HANDLER_MGR_H_
