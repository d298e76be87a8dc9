#include "confMsgHandlerMgr.h"

#include <atomic>
#include <cassert>
#include <exception>

#include "common/atomicStep.h"
#include "common/neverDestroyed.h"
#include "listener/afterRun.h"
#include "listener/registryAccess.h"

// The work that calls from inside one run left to its end, in the order they left it.
class __attribute__((visibility("hidden"))) CAfterRunQueue {
public:
    CAfterRunQueue() = default;
    CAfterRunQueue(const CAfterRunQueue&) = delete;
    CAfterRunQueue& operator=(const CAfterRunQueue&) = delete;

    void Push(CAfterRunWork* pWork) {
        pWork->m_pNext = nullptr;
        *m_ppTail = pWork;
        m_ppTail = &pWork->m_pNext;
    }

    // Does each work once, in order; returns the first exception met, firstFailure when
    // that is set. A work may queue itself again while it runs, so its link is read first.
    std::exception_ptr RunAll(std::exception_ptr firstFailure) {
        while (m_pHead != nullptr) {
            CAfterRunWork* const pWork = m_pHead;
            m_pHead = pWork->m_pNext;
            if (m_pHead == nullptr) {
                m_ppTail = &m_pHead;
            }
            pWork->m_pNext = nullptr;
            const std::exception_ptr failure = pWork->RunAfter();
            if (!firstFailure) {
                firstFailure = failure;
            }
        }
        return firstFailure;
    }

private:
    CAfterRunWork* m_pHead = nullptr;
    CAfterRunWork** m_ppTail = &m_pHead;
};

namespace {

// How many candidates GetItemId tries before it gives up.
constexpr int kMaxIdCandidates = 4096;

// A run of a registry in progress on this thread, on the run's stack. The marks of one
// thread form a chain, innermost first: a call from inside a listener finds its run here
// instead of locking again a mutex that its thread already holds.
struct CRunMark {
    const CConfMsgHandlerMgr* pRegistry;
    const CRunMark* pOuter;
    CAfterRunQueue* pAfterRun;
};

thread_local const CRunMark* t_pRuns = nullptr;

// This thread's chain. In a shared library every use of a thread-local is a call of
// __tls_get_addr, and the compiler repeats it at each use in a function rather than keep
// the address; out of line, a run asks once.
__attribute__((noinline)) const CRunMark*& ThisThreadsRuns() { return t_pRuns; }

bool InRunOf(const CRunMark* pRuns, const CConfMsgHandlerMgr* pRegistry) {
    for (const CRunMark* pMark = pRuns; pMark != nullptr; pMark = pMark->pOuter) {
        if (pMark->pRegistry == pRegistry) {
            return true;
        }
    }
    return false;
}

// What keeps the process-wide registry: the references that NewInstance counts, and every
// run in progress, on any thread. A release that would leave no reference while a run is in
// progress is owed: the last run to leave makes it, unless AcquireInstance adopts it first.
//
// g_nRuns changes without a lock, so that a run costs two atomic steps and no lock; the owed
// flag changes under the release lock. A release stores the flag and then reads the count, a
// run's end lowers the count and then reads the flag: one of the two sees the other, and the
// release lock decides who makes the release.
std::atomic<int> g_nRuns{0};
std::atomic<bool> g_bReleaseOwed{false};

// The release lock. Never destroyed, since a module may stop while the process exits, and
// never on the heap, so that a stop allocates nothing.
zul::CMutexUtil& ReleaseLock() {
    static NeverDestroyed<zul::CMutexUtil> lock;
    return lock.Get();
}

// Makes an owed release once no run is in progress; the last reference gone, the registry is
// deleted. REQUIRES: the release lock is held.
void MakeOwedRelease() {
    if (!orvel_atomic::Load(g_bReleaseOwed) || orvel_atomic::Load(g_nRuns) != 0) {
        return;  // adopted, made already, or left to a run that began since
    }
    orvel_atomic::Store(g_bReleaseOwed, false);
    if (CSingleton<CConfMsgHandlerMgr>::m_nRef == 0) {
        CSingleton<CConfMsgHandlerMgr>::RemoveInstance();
    }
}

// A run's hold on the registry, from before its lock is taken until after the work left to
// it is done.
class CRunPin {
public:
    CRunPin() { orvel_atomic::FetchAdd(g_nRuns, 1); }
    ~CRunPin() {
        if (orvel_atomic::FetchSub(g_nRuns, 1) == 1 && orvel_atomic::Load(g_bReleaseOwed)) {
            zul::CMutexLockUtil lock(&ReleaseLock());
            MakeOwedRelease();
        }
    }
    CRunPin(const CRunPin&) = delete;
    CRunPin& operator=(const CRunPin&) = delete;
};

}  // namespace

#if defined(ORVEL_SCHEDULE_ATOMICS)
// The schedule explorer's build only: a schedule cut off inside a run leaves the count
// and the flag as they were; the next one starts them at rest.
void OrvelResetRegistryRuns() {
    g_nRuns.store(0);
    g_bReleaseOwed.store(false);
}
#endif

bool QueueAfterRun(CAfterRunWork* pWork) {
    const CRunMark* const pRun = t_pRuns;
    if (pRun == nullptr) {
        return false;
    }
    pRun->pAfterRun->Push(pWork);
    return true;
}

CConfMsgHandlerMgr::CConfMsgHandlerMgr()
    : m_nItemId(1), m_bAddPending(false), m_bFreePending(false), m_bPassRequested(false) {}

CConfMsgHandlerMgr::~CConfMsgHandlerMgr() {}

bool CConfMsgHandlerMgr::RunsOnThisThread() const { return InRunOf(t_pRuns, this); }

zul::CMutexUtil& CConfMsgHandlerMgr::ReleaseMutex() { return ReleaseLock(); }

void CConfMsgHandlerMgr::AssumeRunHeld() const { assert(RunsOnThisThread()); }

unsigned long CConfMsgHandlerMgr::AddMsgHandler(IConfMsgHandler* pHandler) {
    zul::CMutexLockUtil addLock(&m_addMutex);
    const unsigned long id = GetItemId();
    if (id != 0) {
        m_mapAddHandler[id] = pHandler;  // a failed allocation files nothing
        orvel_atomic::Store(m_bAddPending, true, std::memory_order_release);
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
    // Looked up once: a run is made after every push.
    const CRunMark*& pRuns = ThisThreadsRuns();
    if (InRunOf(pRuns, this)) {
        // A listener runs OnWork: the run in progress makes one more pass for it.
        AssumeRunHeld();
        m_bPassRequested = true;
        return true;
    }
    // Declared first, so released last: the registry stays until the run and the work left
    // to it are done, whatever stops and starts happen meanwhile.
    const CRunPin pin;
    CAfterRunQueue afterRun;
    const CRunMark mark{this, pRuns, &afterRun};
    std::exception_ptr firstFailure;
    pRuns = &mark;
    try {
        RunPasses();
    } catch (...) {
        firstFailure = std::current_exception();  // a listener's; the work left is still done
    }
    pRuns = mark.pOuter;
    firstFailure = afterRun.RunAll(firstFailure);
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
    return true;
}

void CConfMsgHandlerMgr::RunPasses() {
    // Runs on other threads wait here. No withdrawal may fall between the steps of a pass: a
    // listener filed after the merge and withdrawn before the erasure would have its
    // withdrawal used up while it still waits in the pending table.
    zul::CMutexLockUtil handlerLock(&m_handlerMutex);
    do {
        m_bPassRequested = false;
        // The usual run has nothing filed or withdrawn and takes no lock but the live
        // table's.
        if (orvel_atomic::Load(m_bAddPending, std::memory_order_acquire)) {
            ParseAddMap();
        }
        if (m_bFreePending) {
            ParseFreeSets();
        }
        ParseMsg();
    } while (m_bPassRequested);
}

void NotifyListeners() {
    const CRunPin pin;  // counted before the look
    CConfMsgHandlerMgr* pRegistry = nullptr;
    {
        // A release that missed the count above has deleted the registry and cleared the
        // pointer under the release lock already; one that comes later sees the count and
        // leaves the release to this run.
        zul::CMutexLockUtil lock(&ReleaseLock());
        pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    }
    if (pRegistry != nullptr) {
        pRegistry->OnWork();
    }
}

bool CConfMsgHandlerMgr::AcquireInstance() {
    zul::CMutexLockUtil lock(&ReleaseLock());
    if (GetInstance() != nullptr && m_nRef == 0 && !orvel_atomic::Load(g_bReleaseOwed)) {
        return false;  // constructed by its maker, who holds no reference and owns it
    }
    // An owed release is adopted: the last run's end no longer makes it.
    orvel_atomic::Store(g_bReleaseOwed, false);
    NewInstance();
    return true;
}

void CConfMsgHandlerMgr::ReleaseInstance() {
    zul::CMutexLockUtil lock(&ReleaseLock());
    if (GetInstance() == nullptr) {
        return;
    }
    if (m_nRef > 1) {
        --m_nRef;  // others still hold it
        return;
    }
    m_nRef = 0;
    orvel_atomic::Store(g_bReleaseOwed, true);
    MakeOwedRelease();  // now, unless a run is in progress: then the last one to leave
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
    orvel_atomic::Store(m_bAddPending, false, std::memory_order_relaxed);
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
