// CConfMsgHandlerMgrPeer: the registry's private state as the unit tests reach it.
//
// Sets the id counter and copies the three tables out, each under the lock that guards
// it, so that a test can put the registry in a given state and compare whole tables; hands
// out the mutexes' addresses, by field, for the schedule explorer's reports.
//
// Thread-safe as the registry is: every access takes the registry's own locks, in its
// order. May be used from inside a listener's OnConfMsg(): there it reads the live table
// under the lock that the run already holds on that thread, as the registry itself does.

#ifndef ORVEL_TESTS_SUPPORT_PEERS_CONF_MSG_HANDLER_MGR_PEER_H_
#define ORVEL_TESTS_SUPPORT_PEERS_CONF_MSG_HANDLER_MGR_PEER_H_

#include <map>
#include <ostream>
#include <set>

#include "confMsgHandlerMgr.h"

// The three tables at one moment.
struct RegistryTables {
    std::map<unsigned long, IConfMsgHandler*> live;
    std::map<unsigned long, IConfMsgHandler*> pending;
    std::set<unsigned long> freed;

    bool operator==(const RegistryTables& other) const {
        return live == other.live && pending == other.pending && freed == other.freed;
    }

    // True when id is a key of no table.
    bool Lacks(unsigned long id) const {
        return live.count(id) == 0 && pending.count(id) == 0 && freed.count(id) == 0;
    }
};

// Readable output when two snapshots differ: each table as its ids, a null listener as "-".
inline void PrintTo(const RegistryTables& tables, std::ostream* os) {
    auto printMap = [os](const std::map<unsigned long, IConfMsgHandler*>& table) {
        *os << "{";
        for (const auto& entry : table) {
            *os << " " << entry.first << (entry.second == nullptr ? "-" : "");
        }
        *os << " }";
    };
    *os << "live ";
    printMap(tables.live);
    *os << " pending ";
    printMap(tables.pending);
    *os << " freed {";
    for (const unsigned long id : tables.freed) {
        *os << " " << id;
    }
    *os << " }";
}

class CConfMsgHandlerMgrPeer {
public:
    static void SetNextId(CConfMsgHandlerMgr& mgr, unsigned long id) {
        zul::CMutexLockUtil lock(&mgr.m_addMutex);
        mgr.m_nItemId = id;
    }

    static unsigned long NextId(CConfMsgHandlerMgr& mgr) {
        zul::CMutexLockUtil lock(&mgr.m_addMutex);
        return mgr.m_nItemId;
    }

    static RegistryTables Tables(CConfMsgHandlerMgr& mgr) {
        if (mgr.RunsOnThisThread()) {
            mgr.AssumeRunHeld();
            return TablesHeld(mgr);
        }
        zul::CMutexLockUtil handlerLock(&mgr.m_handlerMutex);
        return TablesHeld(mgr);
    }

    // The registry's mutexes, locking nothing.
    static const zul::CMutexUtil* HandlerMutex(const CConfMsgHandlerMgr& mgr) {
        return &mgr.m_handlerMutex;
    }
    static const zul::CMutexUtil* AddMutex(const CConfMsgHandlerMgr& mgr) {
        return &mgr.m_addMutex;
    }
    static const zul::CMutexUtil* FreeMutex(const CConfMsgHandlerMgr& mgr) {
        return &mgr.m_freeMutex;
    }
    // Process-wide: it serialises the releases deferred to a run's end with the starts.
    static const zul::CMutexUtil* ReleaseMutex() { return &CConfMsgHandlerMgr::ReleaseMutex(); }

    // True when the ids that filing checks are exactly the live table's keys.
    static bool LiveIdsInStep(CConfMsgHandlerMgr& mgr) {
        zul::CMutexLockUtil handlerLock(&mgr.m_handlerMutex);
        zul::CMutexLockUtil addLock(&mgr.m_addMutex);
        std::set<unsigned long> keys;
        for (const auto& entry : mgr.m_mapHandler) {
            keys.insert(entry.first);
        }
        return keys == mgr.m_setLiveId;
    }

private:
    static RegistryTables TablesHeld(CConfMsgHandlerMgr& mgr) ORVEL_REQUIRES(mgr.m_handlerMutex) {
        RegistryTables tables;
        tables.live = mgr.m_mapHandler;
        {
            zul::CMutexLockUtil addLock(&mgr.m_addMutex);
            tables.pending = mgr.m_mapAddHandler;
        }
        zul::CMutexLockUtil freeLock(&mgr.m_freeMutex);
        tables.freed = mgr.m_setFreeId;
        return tables;
    }
};

#endif  // ORVEL_TESTS_SUPPORT_PEERS_CONF_MSG_HANDLER_MGR_PEER_H_
