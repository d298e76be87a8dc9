#include "confMsgHandlerMgr.h"

namespace {

// How many candidates GetItemId tries before it gives up.
constexpr int kMaxIdCandidates = 4096;

}  // namespace

CConfMsgHandlerMgr::CConfMsgHandlerMgr() : m_nItemId(1), m_bRunning(false) {}

CConfMsgHandlerMgr::~CConfMsgHandlerMgr() {}

unsigned long CConfMsgHandlerMgr::AddMsgHandler(IConfMsgHandler* pHandler) {
    // The id check reads the live table, so that table's lock comes first.
    zul::CMutexLockUtil handlerLock(&m_handlerMutex);
    zul::CMutexLockUtil addLock(&m_addMutex);
    const unsigned long id = GetItemId();
    if (id != 0) {
        m_mapAddHandler[id] = pHandler;
    }
    return id;
}

void CConfMsgHandlerMgr::RemoveMsgHandler(unsigned long id) {
    zul::CMutexLockUtil handlerLock(&m_handlerMutex);
    zul::CMutexLockUtil freeLock(&m_freeMutex);
    auto it = m_mapHandler.find(id);
    if (it != m_mapHandler.end()) {
        it->second = nullptr;  // the entry stays until the next run, so the id is not reissued
    }
    m_setFreeId.insert(id);
}

bool CConfMsgHandlerMgr::OnWork() {
    // Other threads wait here for the run in progress; this thread passes the lock again
    // when a listener calls in, and is turned away, since the walk must not be disturbed.
    zul::CMutexLockUtil runLock(&m_runMutex);
    if (m_bRunning) {
        return false;
    }
    m_bRunning = true;
    // No filing or withdrawal may fall between the steps: a listener filed after the
    // merge and withdrawn before the erasure would have its withdrawal used up while it
    // still waits in the pending table, and the next run would make it live and call it.
    zul::CMutexLockUtil handlerLock(&m_handlerMutex);
    ParseAddMap();
    ParseFreeSets();
    ParseMsg();
    m_bRunning = false;
    return true;
}

unsigned long CConfMsgHandlerMgr::GetItemId() {
    for (int tried = 0; tried < kMaxIdCandidates; ++tried) {
        const unsigned long candidate = m_nItemId;
        ++m_nItemId;
        if (m_nItemId == 0) {
            m_nItemId = 1;  // 0 is never issued
        }
        if (m_mapHandler.count(candidate) == 0 && m_mapAddHandler.count(candidate) == 0) {
            return candidate;
        }
    }
    return 0;
}

void CConfMsgHandlerMgr::ParseAddMap() {
    zul::CMutexLockUtil addLock(&m_addMutex);
    m_mapHandler.insert(m_mapAddHandler.begin(), m_mapAddHandler.end());
    m_mapAddHandler.clear();
}

void CConfMsgHandlerMgr::ParseFreeSets() {
    zul::CMutexLockUtil freeLock(&m_freeMutex);
    for (const unsigned long id : m_setFreeId) {
        m_mapHandler.erase(id);
    }
    m_setFreeId.clear();
}

void CConfMsgHandlerMgr::ParseMsg() {
    // A listener may withdraw itself or another one from inside OnConfMsg(): that only
    // blanks an entry, so the walk stays valid and a blanked entry is skipped when reached.
    // Filings go to the pending table and do not touch the live one.
    for (auto it = m_mapHandler.begin(); it != m_mapHandler.end(); ++it) {
        if (it->second != nullptr) {
            it->second->OnConfMsg();
        }
    }
}
