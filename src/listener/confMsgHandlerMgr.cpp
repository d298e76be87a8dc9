#include "confMsgHandlerMgr.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "listener/threadMark.h"

namespace {

// How many candidates GetItemId tries before it gives up.
constexpr int kMaxIdCandidates = 4096;

// The runs in progress on this thread, of any registry.
thread_local const CThreadMark* t_pRuns = nullptr;

}  // namespace

CConfMsgHandlerMgr::CConfMsgHandlerMgr()
    : m_nItemId(1), m_bPassRequested(false), m_bWalkStale(false) {}

CConfMsgHandlerMgr::~CConfMsgHandlerMgr() {}

bool CConfMsgHandlerMgr::RunsOnThisThread() const { return CThreadMark::Holds(t_pRuns, this); }

unsigned long CConfMsgHandlerMgr::AddMsgHandler(IConfMsgHandler* pHandler) {
    zul::CMutexLockUtil addLock(&m_addMutex);
    const unsigned long id = GetItemId();
    if (id != 0) {
        m_mapAddHandler[id] = pHandler;
    }
    return id;
}

void CConfMsgHandlerMgr::RemoveMsgHandler(unsigned long id) {
    if (RunsOnThisThread()) {
        // From inside a listener: the run holds the live table's lock on this thread.
        AssumeRunHeld();
        Withdraw(id);
        return;
    }
    // Waits for the listener call in progress, so that once this returns the withdrawn
    // listener is not being called.
    zul::CMutexLockUtil handlerLock(&m_handlerMutex);
    Withdraw(id);
}

void CConfMsgHandlerMgr::Withdraw(unsigned long id) {
    auto live = m_mapHandler.find(id);
    if (live != m_mapHandler.end()) {
        live->second = nullptr;  // the entry stays until the next pass, so the id is not reissued
        // Between the steps of passes the walk holds the same ids as the live table.
        const auto walk =
            std::lower_bound(m_vecWalk.begin(), m_vecWalk.end(), id,
                             [](const std::pair<unsigned long, IConfMsgHandler*>& entry,
                                unsigned long key) { return entry.first < key; });
        if (walk != m_vecWalk.end() && walk->first == id) {
            walk->second = nullptr;
        }
    } else {
        // A pending id leaves the pending table only by a pass, which needs the live
        // table's lock that this thread holds, so the answer stays true below.
        zul::CMutexLockUtil addLock(&m_addMutex);
        if (m_mapAddHandler.count(id) == 0) {
            return;  // in no table: queueing it would catch whoever is issued it next
        }
    }
    zul::CMutexLockUtil freeLock(&m_freeMutex);
    m_setFreeId.insert(id);
}

bool CConfMsgHandlerMgr::OnWork() {
    if (RunsOnThisThread()) {
        // A push caused by a listener: the run in progress makes one more pass for it.
        AssumeRunHeld();
        m_bPassRequested = true;
        return true;
    }
    // Runs on other threads wait here. No withdrawal may fall between the steps of a pass:
    // a listener filed after the merge and withdrawn before the erasure would have its
    // withdrawal used up while it still waits in the pending table.
    zul::CMutexLockUtil handlerLock(&m_handlerMutex);
    const CThreadMark run(&t_pRuns, this);
    do {
        m_bPassRequested = false;
        ParseAddMap();
        ParseFreeSets();
        if (m_bWalkStale) {
            RebuildWalk();
        }
        ParseMsg();
    } while (m_bPassRequested);
    return true;
}

unsigned long CConfMsgHandlerMgr::GetItemId() {
    for (int tried = 0; tried < kMaxIdCandidates; ++tried) {
        const unsigned long candidate = m_nItemId;
        ++m_nItemId;
        if (m_nItemId == 0) {
            m_nItemId = 1;  // 0 is never issued
        }
        if (m_setLiveId.count(candidate) == 0 && m_mapAddHandler.count(candidate) == 0) {
            return candidate;
        }
    }
    return 0;
}

void CConfMsgHandlerMgr::ParseAddMap() {
    zul::CMutexLockUtil addLock(&m_addMutex);
    if (m_mapAddHandler.empty()) {
        return;
    }
    m_bWalkStale = true;
    for (const auto& entry : m_mapAddHandler) {
        m_setLiveId.emplace_hint(m_setLiveId.end(), entry.first);
    }
    // Issuing checks both tables, so no pending id is live already: every node moves.
    m_mapHandler.merge(m_mapAddHandler);
    m_mapAddHandler.clear();
}

void CConfMsgHandlerMgr::ParseFreeSets() {
    std::set<unsigned long> freed;
    {
        zul::CMutexLockUtil freeLock(&m_freeMutex);
        freed.swap(m_setFreeId);
    }
    if (freed.empty()) {
        return;
    }
    m_bWalkStale = true;
    for (const unsigned long id : freed) {
        m_mapHandler.erase(id);
    }
    zul::CMutexLockUtil addLock(&m_addMutex);
    for (const unsigned long id : freed) {
        m_setLiveId.erase(id);
    }
}

void CConfMsgHandlerMgr::RebuildWalk() {
    m_vecWalk.assign(m_mapHandler.begin(), m_mapHandler.end());
    m_bWalkStale = false;
}

void CConfMsgHandlerMgr::ParseMsg() {
    // A listener may withdraw itself or another one from inside OnConfMsg(): that only
    // blanks an entry, so the walk stays valid and a blanked entry is skipped when reached.
    // Filings go to the pending table and touch neither the live table nor the walk, whose
    // length stays as it is until the next pass.
    for (size_t i = 0; i < m_vecWalk.size(); ++i) {
        IConfMsgHandler* const pHandler = m_vecWalk[i].second;
        if (pHandler != nullptr) {
            pHandler->OnConfMsg();
        }
    }
}
