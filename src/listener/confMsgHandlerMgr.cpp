#include "confMsgHandlerMgr.h"

#include "listener/threadMark.h"

namespace {

// How many candidates GetItemId tries before it gives up.
constexpr int kMaxIdCandidates = 4096;

// The registry references that a stop from inside a listener handed to the run. Made
// before the run takes its lock, so that it is destroyed after the lock is released, an
// exception included: only then may the last release delete the registry.
struct CHandedReleases {
    CHandedReleases() = default;
    CHandedReleases(const CHandedReleases&) = delete;
    CHandedReleases& operator=(const CHandedReleases&) = delete;
    ~CHandedReleases();

    int nCount = 0;
};

using CRunMark = CThreadMark<CHandedReleases>;

// The runs in progress on this thread, of any registry.
thread_local const CRunMark* t_pRuns = nullptr;

// The address of this thread's chain. Out of line, so that a run asks the loader for it
// once: the compiler would rather ask again than keep the address.
__attribute__((noinline)) const CRunMark** RunsHead() { return &t_pRuns; }

// The releases handed to runs and not yet made, of every run: a start takes one over
// instead of finding the registry and holding nothing, so that the end of the run does
// not delete the registry under the new module.
struct CDeferredReleases {
    zul::CMutexUtil mutex;
    int nCount ORVEL_GUARDED_BY(mutex) = 0;
};

// Never destroyed: a module may stop while the process exits.
CDeferredReleases& Deferred() {
    static CDeferredReleases* const pDeferred = new CDeferredReleases();
    return *pDeferred;
}

CHandedReleases::~CHandedReleases() {
    if (nCount == 0) {
        return;  // the usual run: no lock
    }
    CDeferredReleases& deferred = Deferred();
    zul::CMutexLockUtil lock(&deferred.mutex);
    // A release that a start took over is not made.
    for (; nCount > 0 && deferred.nCount > 0; --nCount) {
        --deferred.nCount;
        CSingleton<CConfMsgHandlerMgr>::RemoveInstance();
    }
}

}  // namespace

CConfMsgHandlerMgr::CConfMsgHandlerMgr()
    : m_nItemId(1), m_bAddPending(false), m_bFreePending(false), m_bPassRequested(false) {}

CConfMsgHandlerMgr::~CConfMsgHandlerMgr() {}

bool CConfMsgHandlerMgr::RunsOnThisThread() const { return CRunMark::Holds(t_pRuns, this); }

zul::CMutexUtil& CConfMsgHandlerMgr::ReleaseMutex() { return Deferred().mutex; }

unsigned long CConfMsgHandlerMgr::AddMsgHandler(IConfMsgHandler* pHandler) {
    zul::CMutexLockUtil addLock(&m_addMutex);
    const unsigned long id = GetItemId();
    if (id != 0) {
        m_mapAddHandler[id] = pHandler;  // a failed allocation files nothing
        m_bAddPending.store(true, std::memory_order_release);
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
    // The queue's node is made first: a failed allocation leaves the listener filed, as if
    // the withdrawal had not begun.
    std::set<unsigned long> queued{id};
    auto live = m_mapHandler.find(id);
    if (live != m_mapHandler.end()) {
        live->second = nullptr;  // the entry stays until the next pass, so the id is not reissued
    } else {
        // A pending id leaves the pending table only by a pass, which needs the live
        // table's lock that this thread holds, so the answer stays true below.
        zul::CMutexLockUtil addLock(&m_addMutex);
        if (m_mapAddHandler.count(id) == 0) {
            return;  // in no table: queueing it would catch whoever is issued it next
        }
    }
    zul::CMutexLockUtil freeLock(&m_freeMutex);
    m_setFreeId.merge(queued);  // moves the node; an id queued already stays once
    m_bFreePending = true;
}

bool CConfMsgHandlerMgr::OnWork() {
    // This thread's chain, looked up once: a run is made after every push.
    const CRunMark** const ppRuns = RunsHead();
    if (CRunMark::Holds(*ppRuns, this)) {
        // A push caused by a listener: the run in progress makes one more pass for it.
        AssumeRunHeld();
        m_bPassRequested = true;
        return true;
    }
    // The mark goes up before the lock is taken, while the chain's address is at hand (so
    // the run asks for it once): until the lock is held this thread only waits, so no
    // call on it can see the mark. Runs on other threads wait here. No withdrawal may fall
    // between the steps of a pass: a listener filed after the merge and withdrawn before
    // the erasure would have its withdrawal used up while it still waits in the pending
    // table.
    CHandedReleases handed;
    const CRunMark run(ppRuns, this, &handed);
    zul::CMutexLockUtil handlerLock(&m_handlerMutex);
    do {
        m_bPassRequested = false;
        // The usual run has nothing filed or withdrawn and takes no lock but the live
        // table's.
        if (m_bAddPending.load(std::memory_order_acquire)) {
            ParseAddMap();
        }
        if (m_bFreePending) {
            ParseFreeSets();
        }
        ParseMsg();
    } while (m_bPassRequested);
    return true;  // the lock, the mark, then the handed releases go after this
}

bool CConfMsgHandlerMgr::AcquireInstance() {
    CDeferredReleases& deferred = Deferred();
    zul::CMutexLockUtil lock(&deferred.mutex);
    if (GetInstance() == nullptr) {
        NewInstance();
        return true;
    }
    if (deferred.nCount > 0) {
        // A stop from inside a listener left its release to the run in progress: this
        // start holds that reference instead, and the run no longer releases it.
        --deferred.nCount;
        return true;
    }
    return false;  // another module created the registry and holds it
}

void CConfMsgHandlerMgr::ReleaseInstance() {
    CDeferredReleases& deferred = Deferred();
    zul::CMutexLockUtil lock(&deferred.mutex);
    const CConfMsgHandlerMgr* pRegistry = GetInstance();
    const CRunMark* pRun = pRegistry != nullptr ? CRunMark::Find(t_pRuns, pRegistry) : nullptr;
    if (pRun != nullptr) {
        // Stopped from inside a listener: deleting the registry now would free it under the
        // run. Marks are innermost first, so this is the thread's one run of it.
        ++pRun->GetData()->nCount;
        ++deferred.nCount;
        return;
    }
    RemoveInstance();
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
    // The live ids' nodes are made first: a failed allocation changes nothing, and the
    // flag still says that listeners wait, so the next pass merges them.
    std::set<unsigned long> ids;
    for (const auto& entry : m_mapAddHandler) {
        ids.emplace_hint(ids.end(), entry.first);
    }
    // From here on nodes only move. Issuing checks both tables, so no pending id is live
    // already: every node moves.
    m_setLiveId.merge(ids);
    m_mapHandler.merge(m_mapAddHandler);
    m_mapAddHandler.clear();
    m_bAddPending.store(false, std::memory_order_relaxed);
}

void CConfMsgHandlerMgr::ParseFreeSets() {
    // Allocates nothing: the set is swapped out, its ids erased.
    m_bFreePending = false;
    std::set<unsigned long> freed;
    {
        zul::CMutexLockUtil freeLock(&m_freeMutex);
        freed.swap(m_setFreeId);
    }
    if (freed.empty()) {
        return;
    }
    for (const unsigned long id : freed) {
        m_mapHandler.erase(id);
    }
    zul::CMutexLockUtil addLock(&m_addMutex);
    for (const unsigned long id : freed) {
        m_setLiveId.erase(id);
    }
}

void CConfMsgHandlerMgr::ParseMsg() {
    // Nothing a listener may do inserts or erases a live entry during the walk: a
    // withdrawal only blanks one (skipped when reached), a filing goes to the pending
    // table, a push or OnWork from inside asks for one more pass, and a stop from inside
    // leaves the registry to the run. So the iterators stay valid.
    for (const auto& entry : m_mapHandler) {
        IConfMsgHandler* const pHandler = entry.second;
        if (pHandler != nullptr) {
            pHandler->OnConfMsg();
        }
    }
}
