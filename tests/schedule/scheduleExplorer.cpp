#include "scheduleExplorer.h"

#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <utility>

#include "quarantineHeap.h"
#include "threadAnnotations.h"

namespace orvel_schedule {

namespace {

// Thrown by Lock in an aborted schedule, so that the stuck threads unwind. Derives from
// nothing, so that no scenario's handler of its own exceptions catches it.
struct CScheduleAborted {};

// Owner values besides a scheduled thread's index.
constexpr int kNobody = -2;
constexpr int kUnscheduled = -1;  // the driving thread, between schedules

// How many trace lines a report shows, the last ones of the schedule.
constexpr size_t kTraceLines = 40;

thread_local int t_nThread = kUnscheduled;
thread_local bool t_bQuiet = false;
thread_local bool t_bInFreeHook = false;  // in OnObjectFreed
thread_local bool t_bLeft = false;        // a worker past its loop, ending

// The baton: the right to touch the explorer's state, held by the one thread that may run
// (the driving thread between schedules). It is passed on by posting the next thread's
// wake-up, never taken by locking, so it is a capability for the analysis without a lock.
// It records whom it was given to, so that a thread that runs out of turn stops the
// program at once instead of corrupting the schedule.
class ORVEL_CAPABILITY("baton") CBaton {
public:
    // The protocol gives the calling thread the baton here.
    void Held() const ORVEL_ASSERT_CAPABILITY(this) {
        if (m_nHolder != t_nThread) {
            std::fprintf(stderr, "schedule explorer: T%d runs while T%d holds the baton\n",
                         t_nThread, m_nHolder);
            std::abort();
        }
    }

    // Before the wake-up that passes the baton on is posted; read by the next holder after
    // its wake-up, which orders the two.
    void GiveTo(int nThread) ORVEL_REQUIRES(this) { m_nHolder = nThread; }

private:
    int m_nHolder = kUnscheduled;
};

// A thread's wake-up call: a semaphore, posted by the thread that passes the baton on.
class CWakeup {
public:
    CWakeup() { sem_init(&m_sem, 0, 0); }
    ~CWakeup() { sem_destroy(&m_sem); }
    CWakeup(const CWakeup&) = delete;
    CWakeup& operator=(const CWakeup&) = delete;

    void Post() { sem_post(&m_sem); }
    void Wait() {
        while (sem_wait(&m_sem) != 0) {
            // interrupted by a signal: wait on
        }
    }

private:
    sem_t m_sem;
};

enum class PointKind { kStart, kLock, kUnlock, kWait, kSet, kAtomic, kEnd };

struct TraceEvent {
    int nThread;
    PointKind kind;
    const void* pMutex;  // or the atomic's address
    const CScheduleEvent* pEvent;
    bool bWrites;  // an atomic step that may change it
};

// A named object freed during the schedule.
struct FreedObject {
    const void* pStart;
    size_t nSize;
    std::string strName;
    int nFreedBy;
};

// A named heap object, live.
struct NamedObject {
    std::string strName;
    size_t nSize;
    long nSerial;  // its place among the objects named since the program began
};

struct MutexState {
    int nOwner = kNobody;
    int nDepth = 0;
    std::string strName;
    long nBirth = 0;  // its place among the mutexes made since the program began
};

// Up to kMaxThreads thread indexes, in order, with no allocation: the explorer makes one at
// every scheduling point.
class CThreadList {
public:
    void push_back(int nThread) { m_at[m_n++] = nThread; }
    size_t size() const { return m_n; }
    bool empty() const { return m_n == 0; }
    int operator[](size_t i) const { return m_at[i]; }
    bool Contains(int nThread) const { return std::find(begin(), end(), nThread) != end(); }
    const int* begin() const { return m_at; }
    const int* end() const { return m_at + m_n; }
    bool operator!=(const CThreadList& other) const {
        return m_n != other.m_n || !std::equal(begin(), end(), other.begin());
    }

private:
    size_t m_n = 0;
    int m_at[CScheduleExplorer::kMaxThreads] = {};
};

// By thread: the index + 1 of that thread's latest step that happens before a step.
using Clock = std::array<long, CScheduleExplorer::kMaxThreads>;

// into happens after what other happens after too.
void Merge(Clock& into, const Clock& other) {
    for (size_t t = 0; t < into.size(); ++t) {
        into[t] = std::max(into[t], other[t]);
    }
}

// One choice among more than one runnable thread.
struct Decision {
    CThreadList alternatives;  // the one going on first, if it could, then by index
    size_t nChosen;
    int nPreemptionsBefore;
    bool bCurrentRunnable;  // picking any but the first alternative is a preemption
};

// What one step of a thread touched, for the reduction.
struct Access {
    const void* pObject;
    bool bWrites;
};
struct Footprint {
    std::vector<Access> accesses;
    bool bGlobal = false;  // dependent on every other step
    // A bit per object, by its hash, for the objects read and written: two steps whose
    // bits do not meet are independent without a look at their objects.
    uint64_t nReadBits = 0;
    uint64_t nWriteBits = 0;

    void Add(const void* pObject, bool bWrites) {
        accesses.push_back(Access{pObject, bWrites});
        const uint64_t bit = uint64_t{1}
                             << (std::hash<const void*>()(pObject) * 0x9E3779B97F4A7C15ull >> 58);
        (bWrites ? nWriteBits : nReadBits) |= bit;
    }
    void Clear() {
        accesses.clear();
        bGlobal = false;
        nReadBits = 0;
        nWriteBits = 0;
    }
};

bool Independent(const Footprint& one, const Footprint& other) {
    if (one.bGlobal || other.bGlobal) {
        return false;
    }
    if ((one.nWriteBits & (other.nWriteBits | other.nReadBits)) == 0 &&
        (one.nReadBits & other.nWriteBits) == 0) {
        return true;
    }
    for (const Access& a : one.accesses) {
        for (const Access& b : other.accesses) {
            if (a.pObject == b.pObject && (a.bWrites || b.bWrites)) {
                return false;
            }
        }
    }
    return true;
}

// A thread whose next step, of that footprint, need not be explored here.
struct SleepEntry {
    int nThread;
    Footprint footprint;
};

// A point of the reduced search with more than one thread runnable: those threads, the
// sleep set on arrival, the threads explored from it so far with the footprints of their
// steps (the one being explored last), and the threads that a race found later asks to
// run from here (its backtrack set).
struct TreeNode {
    CThreadList runnable;
    std::vector<SleepEntry> sleepAtEntry;
    std::vector<SleepEntry> done;
    std::vector<int> backtrack;
    // The preemptions of the schedule before this point, and whether the thread that
    // reached it could go on (runnable[0]): picking another one then is a preemption.
    int nPreemptionsBefore;
    bool bCurrentRunnable;
};

// One step of the schedule that runs, for the race analysis: its thread, footprint, the
// node it was picked at (-1 for none) and its vector clock (by thread, the index + 1 of
// that thread's latest step that happens before it).
struct StepRecord {
    int nThread;
    Footprint footprint;
    long nNode;
    Clock clock;
    const void* pAcquired;                 // the mutex its Lock point took, or null
    std::vector<const void*> heldAtStart;  // the mutexes its thread held as it began
};

// A step's thread and footprint bits, kept beside the records for the race scan.
struct StepBits {
    uint64_t nRead;
    uint64_t nWrite;
    int nThread;
    bool bGlobal;
};

// Two steps of different threads that can never both be next: one begins by taking a mutex
// (the step after its Lock point) that the other's thread holds throughout it. A release
// and the next acquire of a mutex are so: the acquire cannot be moved before the release,
// only before the acquire that the release ends, which races with it in turn.
bool NeverCoEnabled(const StepRecord& one, const void* pAcquired,
                    const std::vector<const void*>& heldAtStart) {
    auto holds = [](const std::vector<const void*>& held, const void* pMutex) {
        return pMutex != nullptr && std::find(held.begin(), held.end(), pMutex) != held.end();
    };
    return holds(one.heldAtStart, pAcquired) || holds(heldAtStart, one.pAcquired);
}

struct ThreadSlot {
    std::function<void()> body;
    bool bStarted = false;
    bool bFinished = true;
    const void* pAwaited = nullptr;  // at a Lock point: the mutex it is about to take
    const CScheduleEvent* pAwaitedEvent = nullptr;  // at a Wait point: the event
    std::vector<const void*> held;                  // in the order taken, once per level
    bool bMustUnwind = false;                       // caught in the fault of an aborted schedule
    bool bAbandoned = false;  // stopped for good where it stood; its worker is replaced
};

class CExplorerState {
public:
    CBaton m_baton;

    // Guarded by m_baton.
    std::unordered_map<const void*, MutexState> m_mapMutexes ORVEL_GUARDED_BY(m_baton);
    // The names of the mutexes destroyed during the schedule, for its trace.
    std::unordered_map<const void*, std::string> m_mapRetiredNames ORVEL_GUARDED_BY(m_baton);
    // The mutexes destroyed during the schedule and not made anew at the same address.
    std::unordered_map<const void*, bool> m_mapRetired ORVEL_GUARDED_BY(m_baton);
    ThreadSlot m_slots[CScheduleExplorer::kMaxThreads] ORVEL_GUARDED_BY(m_baton);
    int m_nThreads ORVEL_GUARDED_BY(m_baton) = 0;
    int m_nWorkers ORVEL_GUARDED_BY(m_baton) = 0;
    bool m_bActive ORVEL_GUARDED_BY(m_baton) = false;  // a schedule is running
    bool m_bAborting ORVEL_GUARDED_BY(m_baton) = false;
    bool m_bDiscarded ORVEL_GUARDED_BY(m_baton) = false;  // the abort is a discard
    long m_nBirths ORVEL_GUARDED_BY(m_baton) = 0;         // mutexes made so far
    long m_nNamings ORVEL_GUARDED_BY(m_baton) = 0;        // objects named so far
    // The same, when this schedule's setup began: what the footprints count from.
    long m_nBirthsAtSetup ORVEL_GUARDED_BY(m_baton) = 0;
    long m_nNamingsAtSetup ORVEL_GUARDED_BY(m_baton) = 0;
    std::function<void(const void*)> m_acquireHook ORVEL_GUARDED_BY(m_baton);
    std::unordered_map<const void*, NamedObject> m_mapObjects ORVEL_GUARDED_BY(m_baton);
    std::vector<FreedObject> m_freedObjects ORVEL_GUARDED_BY(m_baton);
    // By kind of COneAtATime region: the thread inside one and how deep.
    std::map<std::string, std::pair<int, int>> m_mapInside ORVEL_GUARDED_BY(m_baton);
    bool m_bShutdown ORVEL_GUARDED_BY(m_baton) = false;
    int m_nRunning ORVEL_GUARDED_BY(m_baton) = -1;  // the one thread that may run
    int m_nPreemptions ORVEL_GUARDED_BY(m_baton) = 0;
    long m_nSteps ORVEL_GUARDED_BY(m_baton) = 0;
    std::vector<int> m_forced ORVEL_GUARDED_BY(m_baton);  // picks to replay, in order
    std::vector<Decision> m_decisions ORVEL_GUARDED_BY(m_baton);
    std::vector<const void*> m_taken ORVEL_GUARDED_BY(m_baton);  // locked in this schedule
    // The reduced search (see the header), and its sleep sets, on only with no bound.
    bool m_bReduce ORVEL_GUARDED_BY(m_baton) = false;
    bool m_bSleep ORVEL_GUARDED_BY(m_baton) = false;
    bool m_bPruned ORVEL_GUARDED_BY(m_baton) = false;  // the abort cuts off a reordering
    Footprint m_footprint ORVEL_GUARDED_BY(m_baton);   // of the step running
    // The running step's mutex taken at its Lock point and what its thread held as it began.
    const void* m_pStepAcquired ORVEL_GUARDED_BY(m_baton) = nullptr;
    std::vector<const void*> m_stepHeld ORVEL_GUARDED_BY(m_baton);
    std::vector<SleepEntry> m_sleep ORVEL_GUARDED_BY(m_baton);
    std::vector<long> m_dependencies ORVEL_GUARDED_BY(m_baton);  // of the step analysed
    std::vector<TreeNode> m_tree ORVEL_GUARDED_BY(m_baton);      // across schedules
    std::string m_strDiverged ORVEL_GUARDED_BY(m_baton);
    size_t m_nTreeDepth ORVEL_GUARDED_BY(m_baton) = 0;           // nodes passed in this one
    long m_nOpenNode ORVEL_GUARDED_BY(m_baton) = -1;             // whose explored step is running
    std::vector<StepRecord> m_steps ORVEL_GUARDED_BY(m_baton);   // of this schedule
    std::vector<StepBits> m_stepBits ORVEL_GUARDED_BY(m_baton);  // the same, their bits
    // By thread: the clock of its latest step.
    Clock m_threadClocks[CScheduleExplorer::kMaxThreads] ORVEL_GUARDED_BY(m_baton);
    size_t m_nStepRecords ORVEL_GUARDED_BY(m_baton) = 0;  // of m_steps, this schedule's; the
                                                          // rest keep their storage for reuse
    std::vector<TraceEvent> m_trace ORVEL_GUARDED_BY(m_baton);
    ExploreOptions m_options ORVEL_GUARDED_BY(m_baton);
    std::string m_strFault ORVEL_GUARDED_BY(m_baton);
    std::string m_strReport ORVEL_GUARDED_BY(m_baton);

    // Thread-safe in themselves.
    CWakeup m_wakes[CScheduleExplorer::kMaxThreads];
    CWakeup m_driverWake;

    // Touched by the driving thread only.
    std::vector<std::thread> m_workers;
};

// Never destroyed: mutexes of static objects may outlive every other static.
CExplorerState& State() {
    static CExplorerState* const pState = new CExplorerState();
    return *pState;
}

std::string MutexName(CExplorerState& s, const void* pMutex) ORVEL_REQUIRES(s.m_baton) {
    const auto it = s.m_mapMutexes.find(pMutex);
    if (it != s.m_mapMutexes.end() && !it->second.strName.empty()) {
        return it->second.strName;
    }
    const auto retired = s.m_mapRetiredNames.find(pMutex);
    if (it == s.m_mapMutexes.end() && retired != s.m_mapRetiredNames.end()) {
        return retired->second + " (destroyed)";
    }
    std::ostringstream out;
    out << "mutex@" << pMutex;
    return out.str();
}

// A freed named object that holds pAddress, or null.
const FreedObject* FreedObjectAt(CExplorerState& s, const void* pAddress)
    ORVEL_REQUIRES(s.m_baton) {
    const char* const p = static_cast<const char*>(pAddress);
    for (const FreedObject& object : s.m_freedObjects) {
        const char* const pStart = static_cast<const char*>(object.pStart);
        if (p >= pStart && p < pStart + object.nSize) {
            return &object;
        }
    }
    return nullptr;
}

std::string FreedName(const FreedObject& object) {
    return object.strName + " (freed by T" + std::to_string(object.nFreedBy) + ")";
}

// What a freed heap block was: its name when a scenario named it.
std::string FreedBlockName(CExplorerState& s, const FreedBlock& block) ORVEL_REQUIRES(s.m_baton) {
    for (const FreedObject& object : s.m_freedObjects) {
        if (object.pStart == block.pStart) {
            return FreedName(object);
        }
    }
    return "a block of " + std::to_string(block.nSize) + " bytes freed during the schedule";
}

// An atomic by the named object it lies in, when there is one.
std::string AtomicName(CExplorerState& s, const void* pAtomic) ORVEL_REQUIRES(s.m_baton) {
    const char* const p = static_cast<const char*>(pAtomic);
    for (const auto& entry : s.m_mapObjects) {
        const char* const pStart = static_cast<const char*>(entry.first);
        if (p >= pStart && p < pStart + entry.second.nSize) {
            return entry.second.strName + "+" + std::to_string(p - pStart);
        }
    }
    std::ostringstream out;
    out << "atomic@" << pAtomic;
    return out.str();
}

// The thread picked at each choice, up to the last pick that was not the first
// alternative: a replay picks the first alternative past the string's end.
std::string ChoiceString(CExplorerState& s) ORVEL_REQUIRES(s.m_baton) {
    size_t end = s.m_decisions.size();
    while (end > 0 && s.m_decisions[end - 1].nChosen == 0) {
        --end;
    }
    std::string choices;
    for (size_t i = 0; i < end; ++i) {
        const Decision& decision = s.m_decisions[i];
        choices += static_cast<char>('0' + decision.alternatives[decision.nChosen]);
    }
    return choices;
}

bool Runnable(CExplorerState& s, int nThread) ORVEL_REQUIRES(s.m_baton) {
    const ThreadSlot& slot = s.m_slots[nThread];
    if (slot.bFinished) {
        return false;
    }
    if (slot.pAwaitedEvent != nullptr) {
        return slot.pAwaitedEvent->IsSet();
    }
    if (slot.pAwaited == nullptr) {
        return true;
    }
    const MutexState& mutex = s.m_mapMutexes[slot.pAwaited];
    return mutex.nOwner == kNobody || mutex.nOwner == nThread;
}

// Records the schedule's first fault with every thread's state, the schedule and the
// trace's end, and aborts the schedule.
void Fail(CExplorerState& s, const std::string& kind, const std::string& detail)
    ORVEL_REQUIRES(s.m_baton) {
    s.m_bAborting = true;
    if (!s.m_strFault.empty() || s.m_bDiscarded || s.m_bPruned) {
        return;  // the schedule's first fault counts, and none of a cut-off reordering
    }
    std::ostringstream out;
    out << kind << ": " << detail << "\n";
    for (int t = 0; t < s.m_nThreads; ++t) {
        const ThreadSlot& slot = s.m_slots[t];
        out << "  T" << t << (slot.bFinished ? " ended" : slot.bStarted ? "" : " not started");
        out << ", holds {";
        for (size_t i = 0; i < slot.held.size(); ++i) {
            out << (i == 0 ? " " : ", ") << MutexName(s, slot.held[i]);
        }
        out << " }";
        if (slot.pAwaited != nullptr) {
            out << ", waits for " << MutexName(s, slot.pAwaited);
        }
        if (slot.pAwaitedEvent != nullptr) {
            out << ", waits for event " << slot.pAwaitedEvent->Name();
        }
        out << "\n";
    }
    out << "  schedule \"" << ChoiceString(s) << "\" (after " << s.m_nSteps << " steps)\n";
    const size_t first = s.m_trace.size() > kTraceLines ? s.m_trace.size() - kTraceLines : 0;
    out << "  trace" << (first > 0 ? ", its end" : "")
        << " (a lock where the thread asks for the mutex, an unlock once it is free):\n";
    for (size_t i = first; i < s.m_trace.size(); ++i) {
        const TraceEvent& event = s.m_trace[i];
        out << "    T" << event.nThread << " ";
        switch (event.kind) {
            case PointKind::kStart:
                out << "starts";
                break;
            case PointKind::kLock:
                out << "lock " << MutexName(s, event.pMutex);
                break;
            case PointKind::kUnlock:
                out << "unlock " << MutexName(s, event.pMutex);
                break;
            case PointKind::kWait:
                out << "wait for event " << event.pEvent->Name();
                break;
            case PointKind::kSet:
                out << "set event " << event.pEvent->Name();
                break;
            case PointKind::kAtomic:
                out << (event.bWrites ? "atomic write " : "atomic read ")
                    << AtomicName(s, event.pMutex);
                break;
            case PointKind::kEnd:
                out << "ends";
                break;
        }
        out << "\n";
    }
    s.m_strFault = kind;
    s.m_strReport = out.str();
}

// Marks every thread still running as caught in the fault: each one unwinds.
void UnwindAll(CExplorerState& s) ORVEL_REQUIRES(s.m_baton) {
    for (int t = 0; t < s.m_nThreads; ++t) {
        s.m_slots[t].bMustUnwind = !s.m_slots[t].bFinished;
    }
}

// Aborts the schedule as ill-formed, unless it is aborted already.
// Marks the schedule ill-formed, unless it is aborted or cut off already. It is run on to
// its end, each pick the first runnable thread, with no check and no fault reported: the
// action that breaks the rules is not taken, so the threads can go on as usual, and
// unwinding them here (a lock in a destructor) could end the program.
void DiscardSchedule(CExplorerState& s, const std::string& reason) ORVEL_REQUIRES(s.m_baton) {
    if (s.m_bAborting || s.m_bDiscarded || s.m_bPruned) {
        return;
    }
    s.m_bDiscarded = true;
    s.m_strReport = reason;
}

// The address ranges of the program and its libraries as loaded: their objects of static
// storage. Read once; the explorer loads nothing later.
std::vector<std::pair<uintptr_t, uintptr_t>> LoadedImages() {
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    dl_iterate_phdr(
        [](dl_phdr_info* pInfo, size_t, void* pRanges) {
            auto& out = *static_cast<std::vector<std::pair<uintptr_t, uintptr_t>>*>(pRanges);
            for (int i = 0; i < pInfo->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = pInfo->dlpi_phdr[i];
                if (header.p_type == PT_LOAD) {
                    const uintptr_t start = pInfo->dlpi_addr + header.p_vaddr;
                    out.emplace_back(start, start + header.p_memsz);
                }
            }
            return 0;
        },
        &ranges);
    return ranges;
}

// An object of static storage: at the same address in every schedule.
bool InImage(const void* p) {
    static const std::vector<std::pair<uintptr_t, uintptr_t>> ranges = LoadedImages();
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    for (const auto& range : ranges) {
        if (address >= range.first && address < range.second) {
            return true;
        }
    }
    return false;
}

// Footprints are compared across schedules (a sleeping thread's step was seen in an
// earlier one), and the heap gives an object made anew another address each time. So an
// object is known by what holds in every schedule that runs the same steps: a static one
// or one older than the schedule by its address, a mutex made since the setup began by its
// place among those made since, an atomic inside a named object by that object's place
// among those named since and its offset.
constexpr uintptr_t kBirthKey = uintptr_t{1} << 62;
constexpr uintptr_t kNamedKey = uintptr_t{1} << 61;

const void* MutexKey(CExplorerState& s, const void* pMutex) ORVEL_REQUIRES(s.m_baton) {
    if (InImage(pMutex)) {
        return pMutex;
    }
    const auto it = s.m_mapMutexes.find(pMutex);
    if (it == s.m_mapMutexes.end() || it->second.nBirth <= s.m_nBirthsAtSetup) {
        return pMutex;
    }
    return reinterpret_cast<const void*>(
        kBirthKey | static_cast<uintptr_t>(it->second.nBirth - s.m_nBirthsAtSetup));
}

const void* AtomicKey(CExplorerState& s, const void* pAtomic) ORVEL_REQUIRES(s.m_baton) {
    if (InImage(pAtomic)) {
        return pAtomic;
    }
    const char* const p = static_cast<const char*>(pAtomic);
    for (const auto& entry : s.m_mapObjects) {
        const char* const pStart = static_cast<const char*>(entry.first);
        if (p >= pStart && p < pStart + entry.second.nSize &&
            entry.second.nSerial > s.m_nNamingsAtSetup) {
            return reinterpret_cast<const void*>(
                kNamedKey |
                (static_cast<uintptr_t>(entry.second.nSerial - s.m_nNamingsAtSetup) << 24) |
                static_cast<uintptr_t>(p - pStart));
        }
    }
    return pAtomic;
}

// The running step touches pObject.
void Record(CExplorerState& s, const void* pObject, bool bWrites) ORVEL_REQUIRES(s.m_baton) {
    if (s.m_bReduce && s.m_bActive && !s.m_bAborting && t_nThread != kUnscheduled) {
        s.m_footprint.Add(pObject, bWrites);
    }
}

// The running step is dependent on every other one.
void RecordGlobal(CExplorerState& s) ORVEL_REQUIRES(s.m_baton) {
    if (s.m_bReduce && s.m_bActive && !s.m_bAborting && t_nThread != kUnscheduled) {
        s.m_footprint.bGlobal = true;
    }
}

bool Asleep(CExplorerState& s, int nThread) ORVEL_REQUIRES(s.m_baton) {
    for (const SleepEntry& entry : s.m_sleep) {
        if (entry.nThread == nThread) {
            return true;
        }
    }
    return false;
}

// The step that ran has ended: it is recorded in the node that chose it, and the
// sleeping threads whose steps depend on it wake.
void AddBacktrack(TreeNode& node, int nThread) {
    if (std::find(node.backtrack.begin(), node.backtrack.end(), nThread) == node.backtrack.end()) {
        node.backtrack.push_back(nThread);
    }
}

// Asks node to explore from nThread when it could run there, else from every thread
// runnable there.
void AddOrEveryRunnable(TreeNode& node, int nThread) {
    if (node.runnable.Contains(nThread)) {
        AddBacktrack(node, nThread);
        return;
    }
    for (const int t : node.runnable) {
        AddBacktrack(node, t);
    }
}

// Asks the node where the earlier step nEarlier was picked to also explore from a thread
// that leads to nThread's step first: nThread when it could run there, else a thread with a
// later step that happens before nThread's (before, its clock before the step), else every
// thread runnable there (Flanagan and Godefroid's rule).
void BacktrackFor(CExplorerState& s, long nEarlier, int nThread, const Clock& before)
    ORVEL_REQUIRES(s.m_baton) {
    const StepRecord& earlier = s.m_steps[static_cast<size_t>(nEarlier)];
    if (earlier.nNode < 0) {
        return;  // only its thread could run there
    }
    TreeNode& node = s.m_tree[static_cast<size_t>(earlier.nNode)];
    if (!node.runnable.Contains(nThread)) {
        for (const int t : node.runnable) {
            if (before[static_cast<size_t>(t)] - 1 > nEarlier) {
                AddBacktrack(node, t);
                return;
            }
        }
    }
    AddOrEveryRunnable(node, nThread);
}

// Under a preemption bound, the race of nThread's step with the earlier step nEarlier also
// asks the point of the last context switch at or before it to run nThread (or, when it
// could not run there, every thread runnable there): a switch there costs no preemption
// more than the schedule that ran, where one at nEarlier itself may pass the bound (Coons,
// Musuvathi and McKinley's conservative branch).
void ConservativeBacktrackFor(CExplorerState& s, long nEarlier, int nThread)
    ORVEL_REQUIRES(s.m_baton) {
    long j = nEarlier;
    while (j > 0 && s.m_steps[static_cast<size_t>(j)].nThread ==
                        s.m_steps[static_cast<size_t>(j - 1)].nThread) {
        --j;
    }
    const StepRecord& switched = s.m_steps[static_cast<size_t>(j)];
    if (j == nEarlier || switched.nNode < 0) {
        return;  // the race's own point, or only one thread could run there
    }
    AddOrEveryRunnable(s.m_tree[static_cast<size_t>(switched.nNode)], nThread);
}

// The step k does not happen after the earlier step nEarlier.
bool NotAfter(CExplorerState& s, long k, long nEarlier) ORVEL_REQUIRES(s.m_baton) {
    const size_t thread = static_cast<size_t>(s.m_steps[static_cast<size_t>(nEarlier)].nThread);
    return s.m_steps[static_cast<size_t>(k)].clock[thread] <= nEarlier;
}

// With sleep sets, the race of nThread's step with the earlier step nEarlier asks the
// point where nEarlier was picked for a thread that can begin the reversed order: an
// initial of v, the steps after nEarlier that do not happen after it, then nThread's step,
// that is a thread whose first step in v has no step of v before it. Nothing when an
// initial is there already, to be explored or asleep (its schedules cover v's), else the
// first one (Abdulla, Aronis, Jonsson and Sagonas's source sets): a thread that can only run
// after nThread's step, picked by Flanagan and Godefroid's rule, may sleep there while the
// initial is never tried. dependencies: the steps after nEarlier that nThread's depends on.
void SourceBacktrackFor(CExplorerState& s, long nEarlier, int nThread, const Clock& before,
                        long index, const std::vector<long>& dependencies)
    ORVEL_REQUIRES(s.m_baton) {
    const StepRecord& earlier = s.m_steps[static_cast<size_t>(nEarlier)];
    if (earlier.nNode < 0) {
        return;  // only its thread could run there
    }
    const size_t racing = static_cast<size_t>(earlier.nThread);

    CThreadList initials;
    bool bSeen[CScheduleExplorer::kMaxThreads] = {};
    bSeen[racing] = true;
    for (long k = nEarlier + 1; k < index; ++k) {
        const StepRecord& step = s.m_steps[static_cast<size_t>(k)];
        const size_t t = static_cast<size_t>(step.nThread);
        if (bSeen[t] || !NotAfter(s, k, nEarlier)) {
            continue;
        }
        bSeen[t] = true;
        bool bFirst = true;
        for (size_t r = 0; r < step.clock.size(); ++r) {
            bFirst = bFirst && (r == t || step.clock[r] <= nEarlier);
        }
        if (bFirst) {
            initials.push_back(step.nThread);
        }
    }
    bool bFirst = !bSeen[static_cast<size_t>(nThread)];
    for (size_t r = 0; r < before.size(); ++r) {
        bFirst = bFirst && (r == static_cast<size_t>(nThread) || before[r] <= nEarlier);
    }
    for (const long d : dependencies) {
        bFirst = bFirst && !NotAfter(s, d, nEarlier);
    }
    if (bFirst) {
        initials.push_back(nThread);
    }
    TreeNode& node = s.m_tree[static_cast<size_t>(earlier.nNode)];
    for (const int q : initials) {
        auto isQ = [q](const SleepEntry& entry) { return entry.nThread == q; };
        if (std::find(node.backtrack.begin(), node.backtrack.end(), q) != node.backtrack.end() ||
            std::any_of(node.sleepAtEntry.begin(), node.sleepAtEntry.end(), isQ)) {
            return;
        }
    }
    // Initials can run there; were none found, every thread runnable there is tried.
    AddOrEveryRunnable(node, initials.empty() ? -1 : initials[0]);
}

// The step of nThread that has just run, with the footprint recorded. An earlier step of
// another thread that the step depends on, that could have been next beside it
// (NeverCoEnabled) and that does not happen before the thread's state as the step began,
// races with it. Happens-before by vector clocks over the steps.
// - With no bound (sleep sets on): source-set DPOR (Abdulla, Aronis, Jonsson and Sagonas),
//   done as the step runs: a race with every such step that no later dependency of the step
//   happens after, each reversed by SourceBacktrackFor.
// - Under a bound (no sleep sets): Flanagan and Godefroid's rule, which asks at each point
//   the step was pending for the last such race before it: so every race since the
//   thread's previous step and the last one before that, each reversed by BacktrackFor and
//   by the bounded search's conservative branch (ConservativeBacktrackFor).
void AnalyzeStep(CExplorerState& s, int nThread) ORVEL_REQUIRES(s.m_baton) {
    const long index = static_cast<long>(s.m_nStepRecords);
    const Clock before = s.m_threadClocks[nThread];
    const long previous = before[static_cast<size_t>(nThread)] - 1;  // its last step, or -1
    Clock clock = before;
    // The same over the dependencies that could have been next beside this step: a mutex's
    // acquire races with the acquire before it, which the release between orders.
    Clock raceClock = before;
    bool bRaceBeforePrevious = false;
    // A step of another thread q older than q's latest step that happens before this
    // thread's state happens before it too: neither a race nor news for the clock.
    long lower = index;
    for (int t = 0; t < s.m_nThreads; ++t) {
        if (t != nThread && s.m_threadClocks[t][static_cast<size_t>(t)] > 0) {
            lower = std::min(lower, before[static_cast<size_t>(t)]);
        }
    }
    std::vector<long>& dependencies = s.m_dependencies;
    dependencies.clear();
    for (long i = index - 1; i >= lower; --i) {
        // The bits first, from a compact array: most earlier steps are independent.
        const StepBits& bits = s.m_stepBits[static_cast<size_t>(i)];
        if (bits.nThread == nThread ||
            (!bits.bGlobal && !s.m_footprint.bGlobal &&
             (bits.nWrite & (s.m_footprint.nWriteBits | s.m_footprint.nReadBits)) == 0 &&
             (bits.nRead & s.m_footprint.nWriteBits) == 0)) {
            continue;
        }
        const StepRecord& earlier = s.m_steps[static_cast<size_t>(i)];
        if (Independent(earlier.footprint, s.m_footprint)) {
            continue;
        }
        const bool bCoEnabled = !NeverCoEnabled(earlier, s.m_pStepAcquired, s.m_stepHeld);
        if (!bCoEnabled) {
            // A release before this step's acquire: no race, and no order between the
            // acquire and what came before the release either (see raceClock).
        } else if (s.m_bSleep) {
            // A race with each step that no later dependency happens after.
            if (raceClock[static_cast<size_t>(earlier.nThread)] <= i) {
                SourceBacktrackFor(s, i, nThread, before, index, dependencies);
            }
            Merge(raceClock, earlier.clock);
        } else if (!bRaceBeforePrevious && before[static_cast<size_t>(earlier.nThread)] <= i) {
            BacktrackFor(s, i, nThread, before);
            ConservativeBacktrackFor(s, i, nThread);
            bRaceBeforePrevious = i <= previous;
        }
        if (s.m_bSleep) {
            dependencies.push_back(i);
        }
        Merge(clock, earlier.clock);
    }
    clock[static_cast<size_t>(nThread)] = index + 1;
    s.m_threadClocks[nThread] = clock;
    if (s.m_nStepRecords == s.m_steps.size()) {
        s.m_steps.emplace_back();
        s.m_stepBits.emplace_back();
    }
    s.m_stepBits[s.m_nStepRecords] =
        StepBits{s.m_footprint.nReadBits, s.m_footprint.nWriteBits, nThread, s.m_footprint.bGlobal};
    StepRecord& record = s.m_steps[s.m_nStepRecords++];
    record.nThread = nThread;
    record.footprint = s.m_footprint;  // into the storage the record kept
    record.nNode = s.m_nOpenNode;
    record.clock = clock;
    record.pAcquired = s.m_pStepAcquired;
    record.heldAtStart = s.m_stepHeld;
}

void EndStep(CExplorerState& s) ORVEL_REQUIRES(s.m_baton) {
    if (s.m_nRunning >= 0 && s.m_bActive) {
        AnalyzeStep(s, s.m_nRunning);
    }
    if (s.m_nOpenNode >= 0) {
        s.m_tree[static_cast<size_t>(s.m_nOpenNode)].done.back().footprint = s.m_footprint;
        s.m_nOpenNode = -1;
    }
    size_t kept = 0;
    for (size_t i = 0; i < s.m_sleep.size(); ++i) {
        if (Independent(s.m_sleep[i].footprint, s.m_footprint)) {
            if (kept != i) {
                s.m_sleep[kept] = std::move(s.m_sleep[i]);
            }
            ++kept;
        }
    }
    s.m_sleep.resize(kept);
    s.m_footprint.Clear();
}

// Cuts the schedule off as a reordering of one explored already: run on to its end as a
// discarded one is.
void PruneSchedule(CExplorerState& s) ORVEL_REQUIRES(s.m_baton) { s.m_bPruned = true; }

// The reduced search's pick among the runnable alternatives: the first thread awake, or
// the one that the search tree holds for this point; -1 when every one sleeps.
int ChooseAwake(CExplorerState& s, const CThreadList& alternatives, bool bCurrentRunnable)
    ORVEL_REQUIRES(s.m_baton) {
    CThreadList awake;
    for (const int t : alternatives) {
        if (!Asleep(s, t)) {
            awake.push_back(t);
        }
    }
    if (awake.empty()) {
        return -1;
    }
    if (alternatives.size() == 1) {
        return awake[0];
    }
    const size_t depth = s.m_nTreeDepth++;
    s.m_nOpenNode = static_cast<long>(depth);
    if (depth == s.m_tree.size()) {
        s.m_tree.push_back(TreeNode{alternatives,
                                    s.m_sleep,
                                    {SleepEntry{awake[0], Footprint()}},
                                    {awake[0]},
                                    s.m_nPreemptions,
                                    bCurrentRunnable});
        return awake[0];
    }
    TreeNode& node = s.m_tree[depth];
    if (node.runnable != alternatives) {
        std::string seen;
        for (const int t : node.runnable) {
            seen += std::to_string(t);
        }
        seen += ", now ";
        for (const int t : alternatives) {
            seen += std::to_string(t);
        }
        s.m_strDiverged = "at point " + std::to_string(depth) + " threads " + seen + " runnable";
        return -2;  // the scenario is not deterministic
    }
    // The threads explored here before this one sleep.
    if (s.m_bSleep) {
        s.m_sleep = node.sleepAtEntry;
        s.m_sleep.insert(s.m_sleep.end(), node.done.begin(), node.done.end() - 1);
    }
    return node.done.back().nThread;
}

// Picks the thread that goes on after current (-1 when there is none) has reached a
// point; -1 when no thread is left to run.
int ChooseNext(CExplorerState& s, int current) ORVEL_REQUIRES(s.m_baton) {
    if (s.m_bReduce) {
        EndStep(s);  // whatever comes next, the step that ran is over
    }
    if (s.m_bAborting) {
        // Unwinding: each unfinished thread in turn runs on to its end.
        if (current >= 0 && !s.m_slots[current].bFinished) {
            return current;
        }
        for (int t = 0; t < s.m_nThreads; ++t) {
            if (!s.m_slots[t].bFinished) {
                return t;
            }
        }
        return -1;
    }
    const bool bCurrentRunnable = current >= 0 && Runnable(s, current);
    CThreadList alternatives;
    if (bCurrentRunnable) {
        alternatives.push_back(current);
    }
    for (int t = 0; t < s.m_nThreads; ++t) {
        if (t != current && Runnable(s, t)) {
            alternatives.push_back(t);
        }
    }
    if (alternatives.empty()) {
        bool bLeft = false;
        bool bOnEvent = false;
        bool bOnMutex = false;
        for (int t = 0; t < s.m_nThreads; ++t) {
            const ThreadSlot& slot = s.m_slots[t];
            bLeft = bLeft || !slot.bFinished;
            bOnEvent = bOnEvent || slot.pAwaitedEvent != nullptr;
            bOnMutex = bOnMutex || (!slot.bFinished && slot.pAwaited != nullptr);
        }
        if (!bLeft) {
            return -1;
        }
        UnwindAll(s);
        if (s.m_bDiscarded || s.m_bPruned) {
            s.m_bAborting = true;  // stuck on its way to the end: no fault of its own
        } else if (bOnEvent && !bOnMutex && s.m_options.bEventCyclesIllFormed) {
            DiscardSchedule(s, "the threads wait for each other's events");
            s.m_bAborting = true;
        } else {
            Fail(s, bOnEvent ? "event deadlock" : "deadlock", "no thread can run");
        }
        return ChooseNext(s, current);
    }
    if (s.m_bDiscarded || s.m_bPruned) {
        return alternatives[0];  // on to the end, the current thread first
    }
    if (s.m_bReduce) {
        const int picked = ChooseAwake(s, alternatives, bCurrentRunnable);
        if (picked == -2) {
            UnwindAll(s);
            Fail(s, "replay diverged",
                 "the scenario ran differently from the same choices, " + s.m_strDiverged);
            return ChooseNext(s, current);
        }
        if (picked < 0) {
            PruneSchedule(s);
            return ChooseNext(s, current);
        }
        if (alternatives.size() > 1) {
            const size_t chosen = static_cast<size_t>(
                std::find(alternatives.begin(), alternatives.end(), picked) - alternatives.begin());
            s.m_decisions.push_back(
                Decision{alternatives, chosen, s.m_nPreemptions, bCurrentRunnable});
            if (bCurrentRunnable && chosen > 0) {
                ++s.m_nPreemptions;
            }
        }
        return picked;
    }
    if (alternatives.size() == 1) {
        return alternatives[0];
    }
    size_t chosen = 0;
    const size_t index = s.m_decisions.size();
    if (index < s.m_forced.size()) {
        const auto it = std::find(alternatives.begin(), alternatives.end(), s.m_forced[index]);
        if (it == alternatives.end()) {
            UnwindAll(s);
            Fail(s, "replay diverged",
                 "thread " + std::to_string(s.m_forced[index]) + " cannot run at pick " +
                     std::to_string(index));
            return ChooseNext(s, current);
        }
        chosen = static_cast<size_t>(it - alternatives.begin());
    }
    s.m_decisions.push_back(Decision{alternatives, chosen, s.m_nPreemptions, bCurrentRunnable});
    if (bCurrentRunnable && chosen > 0) {
        ++s.m_nPreemptions;
    }
    return alternatives[chosen];
}

// The calling thread (current, -1 for the driver) has reached a point: passes the baton to
// the thread picked and, unless current has ended, waits until it is given back. Once the
// baton is passed on, nothing of the state is touched until it comes back.
void PassBaton(CExplorerState& s, int current) ORVEL_REQUIRES(s.m_baton) {
    const int next = ChooseNext(s, current);
    s.m_nRunning = next;
    s.m_pStepAcquired = nullptr;
    if (next >= 0 && s.m_bReduce) {
        s.m_stepHeld = s.m_slots[next].held;
    }
    if (current >= 0 && next == current) {
        return;
    }
    const bool bWaits = current >= 0 && !s.m_slots[current].bFinished;
    s.m_baton.GiveTo(next < 0 ? kUnscheduled : next);
    if (next < 0) {
        s.m_driverWake.Post();
    } else {
        s.m_wakes[next].Post();
    }
    if (bWaits) {
        s.m_wakes[current].Wait();
        s.m_baton.Held();
    }
}

// Counts a step and records it; past the step bound it aborts the schedule.
void Step(CExplorerState& s, PointKind kind, const void* pMutex,
          const CScheduleEvent* pEvent = nullptr, bool bWrites = false) ORVEL_REQUIRES(s.m_baton) {
    s.m_trace.push_back(TraceEvent{t_nThread, kind, pMutex, pEvent, bWrites});
    if (++s.m_nSteps > s.m_options.nMaxSteps) {
        UnwindAll(s);
        Fail(s, "livelock",
             "the schedule passed " + std::to_string(s.m_options.nMaxSteps) + " steps");
    }
}

// The calling thread is to unwind but stands at a point that cannot throw (an Unlock, a
// Set), with the memory it would go on in perhaps freed: it stops for good here. It passes
// the baton on as if it had ended and waits for ever; RunOne gives its slot a new worker.
[[noreturn]] void Abandon(CExplorerState& s, int nThread) ORVEL_REQUIRES(s.m_baton) {
    ThreadSlot& slot = s.m_slots[nThread];
    slot.bAbandoned = true;
    slot.bFinished = true;
    slot.pAwaited = nullptr;
    slot.pAwaitedEvent = nullptr;
    PassBaton(s, nThread);
    CWakeup never;
    for (;;) {
        never.Wait();
    }
}

void AbandonIfUnwinding(CExplorerState& s, int nThread) ORVEL_REQUIRES(s.m_baton) {
    const ThreadSlot& slot = s.m_slots[nThread];
    if (!s.m_bAborting || !slot.bMustUnwind || std::uncaught_exceptions() != 0) {
        return;
    }
    Abandon(s, nThread);
}

// A scheduled thread follows a pointer read from a freed block (the poison that the heap
// filled it with): it would go on in freed memory, so it stops there for good.
void OnPoisonFault(int nSignal, siginfo_t* pInfo, void*) {
    CExplorerState& s = State();
    FreedBlock block{};
    if (t_nThread >= 0 && CQuarantineHeap::FreedByPoison(pInfo->si_addr, block)) {
        s.m_baton.Held();
        if (s.m_bActive) {
            s.m_slots[t_nThread].bMustUnwind = true;
            Fail(s, "freed object in use",
                 "T" + std::to_string(t_nThread) + " follows a pointer read from " +
                     FreedBlockName(s, block));
            Abandon(s, t_nThread);
        }
    }
    signal(nSignal, SIG_DFL);  // any other fault: the access is made again and ends the program
}

void InstallPoisonFaultHandler() {
    static const bool bInstalled = [] {
        struct sigaction action = {};
        action.sa_sigaction = OnPoisonFault;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, nullptr);
        sigaction(SIGBUS, &action, nullptr);
        return true;
    }();
    (void)bInstalled;
}

void Finish(CExplorerState& s, int nThread) ORVEL_REQUIRES(s.m_baton) {
    ThreadSlot& slot = s.m_slots[nThread];
    if (!s.m_bAborting && !slot.held.empty()) {
        Fail(s, "ended holding a mutex",
             "T" + std::to_string(nThread) + " ended holding " + MutexName(s, slot.held.back()));
    }
    slot.bFinished = true;
    slot.pAwaited = nullptr;
    slot.pAwaitedEvent = nullptr;
    if (!s.m_bAborting) {
        Step(s, PointKind::kEnd, nullptr);
    }
    PassBaton(s, nThread);
}

// The body of a scenario thread, with its start point; what escapes it is a fault.
void RunBody(CExplorerState& s, int nThread) {
    s.m_baton.Held();
    ThreadSlot& slot = s.m_slots[nThread];
    slot.bStarted = true;
    std::string strEscaped;
    if (!s.m_bAborting) {
        Step(s, PointKind::kStart, nullptr);
        const std::function<void()> body = slot.body;
        // The body passes the baton on and gets it back at its scheduling points.
        try {
            body();
        } catch (const CScheduleAborted&) {
        } catch (const std::exception& e) {
            strEscaped = e.what();
        } catch (...) {
            strEscaped = "an exception of unknown type";
        }
        s.m_baton.Held();
    }
    if (!strEscaped.empty()) {
        Fail(s, "uncaught exception", "T" + std::to_string(nThread) + " ended by " + strEscaped);
    }
}

void WorkerLoop(int nThread) {
    CExplorerState& s = State();
    t_nThread = nThread;
    for (;;) {
        s.m_wakes[nThread].Wait();
        s.m_baton.Held();
        if (s.m_bShutdown) {
            t_bLeft = true;
            s.m_baton.GiveTo(kUnscheduled);  // the driver joins this thread next
            return;
        }
        RunBody(s, nThread);
        Finish(s, nThread);  // passes the baton on for good
    }
}

// Runs one schedule of bodies, replaying s.m_forced first.
void RunOne(CExplorerState& s, const ThreadBodies& bodies) ORVEL_REQUIRES(s.m_baton) {
    s.m_nThreads = static_cast<int>(bodies.size());
    for (int t = 0; t < s.m_nThreads; ++t) {
        ThreadSlot& slot = s.m_slots[t];
        slot.body = bodies[static_cast<size_t>(t)];
        slot.bStarted = false;
        slot.bFinished = false;
        slot.pAwaited = nullptr;
        slot.pAwaitedEvent = nullptr;
        slot.held.clear();
        slot.bMustUnwind = false;
    }
    while (s.m_nWorkers < s.m_nThreads) {
        s.m_workers.emplace_back(WorkerLoop, s.m_nWorkers++);
    }
    s.m_bActive = true;
    s.m_bAborting = false;
    s.m_bDiscarded = false;
    s.m_nPreemptions = 0;
    s.m_nSteps = 0;
    s.m_decisions.clear();
    s.m_bPruned = false;
    s.m_footprint.Clear();
    s.m_sleep.clear();
    s.m_nTreeDepth = 0;
    s.m_nOpenNode = -1;
    s.m_nStepRecords = 0;
    for (Clock& clock : s.m_threadClocks) {
        clock.fill(0);
    }
    s.m_nRunning = -1;
    s.m_trace.clear();
    s.m_mapRetiredNames.clear();
    s.m_mapRetired.clear();
    s.m_freedObjects.clear();
    s.m_mapInside.clear();
    CQuarantineHeap::Begin();
    PassBaton(s, -1);
    s.m_driverWake.Wait();  // posted when no thread is left
    s.m_baton.Held();
    s.m_bActive = false;
    // No scenario thread runs any more: what they freed goes back to the heap.
    CQuarantineHeap::Release();
    if (s.m_bAborting) {
        // The unwound threads skipped their unlocks, the abandoned ones never made them.
        for (const void* pMutex : s.m_taken) {
            const auto it = s.m_mapMutexes.find(pMutex);
            if (it != s.m_mapMutexes.end()) {
                it->second.nOwner = kNobody;
                it->second.nDepth = 0;
            }
        }
    }
    s.m_taken.clear();
    for (int t = 0; t < s.m_nThreads; ++t) {
        if (s.m_slots[t].bAbandoned) {
            s.m_slots[t].bAbandoned = false;
            s.m_workers[static_cast<size_t>(t)].detach();
            s.m_workers[static_cast<size_t>(t)] = std::thread(WorkerLoop, t);
        }
    }
}

// Sets s.m_forced to the first schedule after the one just run, depth-first within the
// preemption bound; false when none is left.
bool Advance(CExplorerState& s) ORVEL_REQUIRES(s.m_baton) {
    if (s.m_bReduce) {
        // The deepest point with a thread awake there, not explored yet and within the bound.
        const int bound = s.m_options.nPreemptionBound;
        while (!s.m_tree.empty()) {
            TreeNode& node = s.m_tree.back();
            for (const int t : node.backtrack) {
                auto isT = [t](const SleepEntry& entry) { return entry.nThread == t; };
                const bool bDone =
                    std::any_of(node.done.begin(), node.done.end(), isT) ||
                    std::any_of(node.sleepAtEntry.begin(), node.sleepAtEntry.end(), isT);
                const bool bPreempts = node.bCurrentRunnable && t != node.runnable[0];
                if (!bDone &&
                    (bound < 0 || node.nPreemptionsBefore + (bPreempts ? 1 : 0) <= bound)) {
                    node.done.push_back(SleepEntry{t, Footprint()});
                    return true;
                }
            }
            s.m_tree.pop_back();
        }
        return false;
    }
    const int bound = s.m_options.nPreemptionBound;
    for (size_t i = s.m_decisions.size(); i-- > 0;) {
        const Decision& decision = s.m_decisions[i];
        for (size_t k = decision.nChosen + 1; k < decision.alternatives.size(); ++k) {
            const int preemptions =
                decision.nPreemptionsBefore + (decision.bCurrentRunnable ? 1 : 0);
            if (bound < 0 || preemptions <= bound) {
                s.m_forced.resize(i + 1);
                for (size_t j = 0; j < i; ++j) {
                    s.m_forced[j] = s.m_decisions[j].alternatives[s.m_decisions[j].nChosen];
                }
                s.m_forced[i] = decision.alternatives[k];
                return true;
            }
        }
    }
    return false;
}

// A mutex destroyed while a thread holds it or waits for it: that thread would go on in
// freed memory, so the schedule is aborted first.
void FailIfInUse(CExplorerState& s, const void* pMutex) ORVEL_REQUIRES(s.m_baton) {
    for (int t = 0; t < s.m_nThreads; ++t) {
        ThreadSlot& slot = s.m_slots[t];
        const bool bHeld = std::find(slot.held.begin(), slot.held.end(), pMutex) != slot.held.end();
        if (!slot.bFinished && (bHeld || slot.pAwaited == pMutex)) {
            slot.bMustUnwind = true;  // it would go on in freed memory
            Fail(s, "mutex destroyed in use",
                 MutexName(s, pMutex) + " destroyed by T" + std::to_string(t_nThread) + " while T" +
                     std::to_string(t) + (bHeld ? " holds it" : " waits for it"));
        }
    }
}

// The calling thread takes pMutex (once more).
void Take(CExplorerState& s, ThreadSlot& slot, const void* pMutex) ORVEL_REQUIRES(s.m_baton) {
    Record(s, MutexKey(s, pMutex), true);
    s.m_taken.push_back(pMutex);
    MutexState& mutex = s.m_mapMutexes[pMutex];
    mutex.nOwner = t_nThread;
    ++mutex.nDepth;
    slot.held.push_back(pMutex);
}

// A Lock in an aborted schedule, with no scheduling point: granted, unless the thread is to
// unwind or cannot go on (another thread holds the mutex, or it was destroyed).
void LockAborted(CExplorerState& s, ThreadSlot& slot, const void* pMutex)
    ORVEL_REQUIRES(s.m_baton) {
    const bool bRetired = s.m_mapRetired.count(pMutex) != 0 || FreedObjectAt(s, pMutex) != nullptr;
    if (std::uncaught_exceptions() == 0) {
        const auto it = s.m_mapMutexes.find(pMutex);
        const bool bHeldByOther = it != s.m_mapMutexes.end() && it->second.nOwner != kNobody &&
                                  it->second.nOwner != t_nThread;
        if (slot.bMustUnwind || bHeldByOther || bRetired) {
            // Stopped where it stands, not unwound: the lock may be taken in a destructor.
            slot.bMustUnwind = true;
            Abandon(s, t_nThread);
        }
    }
    if (!bRetired) {
        Take(s, slot, pMutex);
    }
}

// A Wait in an aborted schedule, with no scheduling point: returns when the event is set,
// unless the thread is to unwind.
void WaitAborted(ThreadSlot& slot, const CScheduleEvent& event) {
    if (std::uncaught_exceptions() == 0 && (slot.bMustUnwind || !event.IsSet())) {
        slot.bMustUnwind = true;
        throw CScheduleAborted();
    }
}

void AcquireUnscheduled(CExplorerState& s, const void* pMutex, bool bPlain)
    ORVEL_REQUIRES(s.m_baton) {
    MutexState& mutex = s.m_mapMutexes[pMutex];
    if (mutex.nOwner == t_nThread && bPlain) {
        // Outside a schedule there is nothing to unwind: stop as the plain stand-in does.
        std::fprintf(stderr, "zul::CMutexUtil: %s locked again by the thread that holds it\n",
                     MutexName(s, pMutex).c_str());
        std::abort();
    }
    mutex.nOwner = t_nThread;
    ++mutex.nDepth;
}

// Only one thread runs at a time, and a pass of the baton between two cores costs far more than one
// on the same core: while an object of this class lives, the driving thread and the
// workers it starts (which inherit its affinity) share the core it is on.
class CPinnedToOneCore {
public:
    CPinnedToOneCore()
        : m_bPinned(pthread_getaffinity_np(pthread_self(), sizeof(m_saved), &m_saved) == 0 &&
                    sched_getcpu() >= 0) {
        if (m_bPinned) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
        }
    }
    ~CPinnedToOneCore() {
        if (m_bPinned) {
            pthread_setaffinity_np(pthread_self(), sizeof(m_saved), &m_saved);
        }
    }
    CPinnedToOneCore(const CPinnedToOneCore&) = delete;
    CPinnedToOneCore& operator=(const CPinnedToOneCore&) = delete;

private:
    cpu_set_t m_saved;
    const bool m_bPinned;
};

void BeginExploration(CExplorerState& s, const ExploreOptions& options) ORVEL_REQUIRES(s.m_baton) {
    s.m_options = options;
    s.m_forced.clear();
    for (const char c : options.strReplay) {
        s.m_forced.push_back(c - '0');
    }
    s.m_strFault.clear();
    s.m_strReport.clear();
    s.m_bShutdown = false;
    s.m_bReduce = options.bReduce && !options.bReplay;
    s.m_bSleep = s.m_bReduce && options.nPreemptionBound < 0;
    s.m_tree.clear();
}

enum class Outcome { kPassed, kFault, kDiscarded, kPruned };

// One schedule: setup, the threads, the check when they all ended normally, teardown. A
// fault then stands in s.m_strFault and s.m_strReport, a discard's reason in s.m_strReport.
Outcome RunSchedule(CExplorerState& s, const std::function<ThreadBodies()>& setup,
                    const std::function<std::string()>& check,
                    const std::function<void()>& teardown, std::string& strSchedule) {
    s.m_baton.Held();
    s.m_nBirthsAtSetup = s.m_nBirths;
    s.m_nNamingsAtSetup = s.m_nNamings;
    s.m_mapObjects.clear();  // names hold for one schedule, whose setup gives them
    const ThreadBodies bodies = setup();
    bool bFault = false;
    bool bDiscarded = false;
    {
        s.m_baton.Held();
        if (bodies.size() > static_cast<size_t>(CScheduleExplorer::kMaxThreads)) {
            std::abort();  // a scenario of more threads is a mistake in the test
        }
        RunOne(s, bodies);
        strSchedule = ChoiceString(s);
        bFault = !s.m_strFault.empty();
        bDiscarded = s.m_bDiscarded;
        if (s.m_bPruned && !bFault) {
            teardown();
            return Outcome::kPruned;
        }
    }
    if (bDiscarded) {
        teardown();
        return Outcome::kDiscarded;
    }
    if (!bFault) {
        const std::string broken = check();
        s.m_baton.Held();
        if (!s.m_strFault.empty()) {
            s.m_strReport += "  schedule \"" + strSchedule + "\"\n";  // ExpectFreed's fault
            bFault = true;
        } else if (!broken.empty()) {
            s.m_baton.Held();
            s.m_strFault = "broken invariant";
            s.m_strReport =
                "broken invariant: " + broken + "\n  schedule \"" + strSchedule + "\"\n";
            bFault = true;
        }
    }
    teardown();
    return bFault ? Outcome::kFault : Outcome::kPassed;
}

// Ends the workers one after another, each given the baton to see the shutdown.
void StopWorkers(CExplorerState& s) {
    s.m_baton.Held();
    s.m_bShutdown = true;
    for (int t = 0; t < s.m_nWorkers; ++t) {
        s.m_baton.Held();
        s.m_baton.GiveTo(t);
        s.m_wakes[t].Post();
        s.m_workers[static_cast<size_t>(t)].join();  // it gave the baton back
    }
    s.m_baton.Held();
    s.m_nWorkers = 0;
    s.m_workers.clear();
}

}  // namespace

ExploreResult CScheduleExplorer::Explore(const ExploreOptions& options,
                                         const std::function<ThreadBodies()>& setup,
                                         const std::function<std::string()>& check,
                                         const std::function<void()>& teardown) {
    CExplorerState& s = State();
    InstallPoisonFaultHandler();
    s.m_baton.Held();
    const CPinnedToOneCore pinned;
    BeginExploration(s, options);
    ExploreResult result;
    for (;;) {
        std::string strSchedule;
        const Outcome outcome = RunSchedule(s, setup, check, teardown, strSchedule);
        s.m_baton.Held();
        ++(outcome == Outcome::kPruned ? result.nPruned : result.nSchedules);
        if (outcome == Outcome::kDiscarded) {
            ++result.nDiscarded;
            ++result.mapDiscards[s.m_strReport];
            s.m_strReport.clear();
        }
        if (outcome == Outcome::kFault) {
            result.strFault = s.m_strFault;
            result.strReport = s.m_strReport;
            result.strSchedule = strSchedule;
            break;
        }
        if (options.bReplay || !Advance(s)) {
            result.bComplete = true;
            break;
        }
        if (result.nSchedules + result.nPruned >= options.nMaxSchedules) {
            break;
        }
    }
    StopWorkers(s);
    return result;
}

void CScheduleExplorer::NameMutex(const void* pMutex, const std::string& name) {
    CExplorerState& s = State();
    s.m_baton.Held();
    s.m_mapMutexes[pMutex].strName = name;
}

void CScheduleExplorer::Discard(const std::string& reason) {
    CExplorerState& s = State();
    s.m_baton.Held();
    if (s.m_bActive && t_nThread != kUnscheduled) {
        DiscardSchedule(s, reason);
    }
}

void CScheduleExplorer::ReportFault(const std::string& detail) {
    CExplorerState& s = State();
    s.m_baton.Held();
    if (s.m_bActive && t_nThread != kUnscheduled && !s.m_bAborting && !s.m_bDiscarded &&
        !s.m_bPruned) {
        Fail(s, "broken invariant", detail);
    }
}

void CScheduleExplorer::LeaveIfAborted() {
    CExplorerState& s = State();
    s.m_baton.Held();
    if (s.m_bActive && t_nThread != kUnscheduled && s.m_bAborting &&
        s.m_slots[t_nThread].bMustUnwind && std::uncaught_exceptions() == 0) {
        throw CScheduleAborted();
    }
}

std::vector<std::string> CScheduleExplorer::HeldByThisThread() {
    CExplorerState& s = State();
    s.m_baton.Held();
    std::vector<std::string> names;
    if (s.m_bActive && t_nThread != kUnscheduled) {
        for (const void* pMutex : s.m_slots[t_nThread].held) {
            names.push_back(MutexName(s, pMutex));
        }
    }
    return names;
}

long CScheduleExplorer::Birth(const void* pMutex) {
    CExplorerState& s = State();
    s.m_baton.Held();
    const auto it = s.m_mapMutexes.find(pMutex);
    return it == s.m_mapMutexes.end() ? 0 : it->second.nBirth;
}

void CScheduleExplorer::SetAcquireHook(std::function<void(const void* pMutex)> hook) {
    CExplorerState& s = State();
    s.m_baton.Held();
    s.m_acquireHook = std::move(hook);
}

void CScheduleExplorer::Touch(const void* pObject, bool bWrites) {
    CExplorerState& s = State();
    s.m_baton.Held();
    Record(s, pObject, bWrites);
}

void CScheduleExplorer::NameObject(const void* pObject, const std::string& name) {
    CExplorerState& s = State();
    s.m_baton.Held();
    s.m_mapObjects[pObject] =
        NamedObject{name, CQuarantineHeap::BlockSize(pObject), ++s.m_nNamings};
}

void CScheduleExplorer::ExpectFreed(const void* pObject, const std::string& what) {
    CExplorerState& s = State();
    s.m_baton.Held();
    if (pObject == nullptr || !s.m_strFault.empty()) {
        return;
    }
    const auto it = s.m_mapObjects.find(pObject);
    s.m_strFault = "leaked object";
    s.m_strReport = "leaked object: " + what +
                    (it == s.m_mapObjects.end() ? "" : " (" + it->second.strName + ")") +
                    " is still allocated at the schedule's end\n";
}

void CScheduleExplorer::OnObjectFreed(const void* pObject) noexcept {
    if (t_bInFreeHook || t_bLeft) {
        // The explorer's own bookkeeping frees, or a worker's thread ends (beside the
        // driving thread): never a named object.
        return;
    }
    CExplorerState& s = State();
    s.m_baton.Held();
    if (s.m_mapObjects.empty()) {
        return;
    }
    t_bInFreeHook = true;
    const auto it = s.m_mapObjects.find(pObject);
    if (it != s.m_mapObjects.end()) {
        if (s.m_bActive) {
            s.m_freedObjects.push_back(
                FreedObject{pObject, it->second.nSize, it->second.strName, t_nThread});
        }
        s.m_mapObjects.erase(it);
    }
    t_bInFreeHook = false;
}

void CScheduleExplorer::OnFreedAgain(const void* pObject) noexcept {
    CExplorerState& s = State();
    s.m_baton.Held();
    FreedBlock block{};
    if (s.m_bActive && t_nThread >= 0 && CQuarantineHeap::FreedAt(pObject, block)) {
        s.m_slots[t_nThread].bMustUnwind = true;
        Fail(s, "freed object in use",
             "T" + std::to_string(t_nThread) + " frees again " + FreedBlockName(s, block));
        Abandon(s, t_nThread);
    }
    std::fprintf(stderr, "quarantine heap: %p freed twice\n", pObject);
    std::abort();
}

void CScheduleExplorer::OnAtomic(const volatile void* pAtomic, bool bWrites) noexcept {
    CExplorerState& s = State();
    s.m_baton.Held();
    const void* const pAddress = const_cast<const void*>(pAtomic);
    if (!s.m_bActive || t_nThread == kUnscheduled || t_bQuiet) {
        return;
    }
    if (s.m_bAborting) {
        AbandonIfUnwinding(s, t_nThread);
        return;  // with no point
    }
    FreedBlock block{};
    const FreedObject* const pFreed = FreedObjectAt(s, pAddress);
    if (pFreed != nullptr || CQuarantineHeap::FreedAt(pAddress, block)) {
        s.m_slots[t_nThread].bMustUnwind = true;
        Fail(s, "freed object in use",
             "T" + std::to_string(t_nThread) + " makes an atomic step inside " +
                 (pFreed != nullptr ? FreedName(*pFreed) : FreedBlockName(s, block)));
        AbandonIfUnwinding(s, t_nThread);
        return;
    }
    Step(s, PointKind::kAtomic, pAddress, nullptr, bWrites);
    PassBaton(s, t_nThread);
    AbandonIfUnwinding(s, t_nThread);
    Record(s, AtomicKey(s, pAddress), bWrites);  // the step that follows makes it
}

CScheduleExplorer::COneAtATime::COneAtATime(const char* kind)
    : m_kind(kind), m_bCounted(State().m_bActive && t_nThread != kUnscheduled) {
    if (!m_bCounted) {
        return;
    }
    CExplorerState& s = State();
    s.m_baton.Held();
    std::pair<int, int>& inside = s.m_mapInside[kind];
    if (inside.second > 0 && !s.m_bAborting) {
        Fail(s, std::string("two ") + kind + " at once",
             "T" + std::to_string(t_nThread) + " enters one while T" +
                 std::to_string(inside.first) + " is inside one");
    }
    inside.first = t_nThread;
    ++inside.second;
    Record(s, kind, true);  // the kind's text: at one address in every schedule
}

CScheduleExplorer::COneAtATime::~COneAtATime() {
    if (!m_bCounted) {
        return;
    }
    CExplorerState& s = State();
    s.m_baton.Held();
    std::pair<int, int>& inside = s.m_mapInside[m_kind];
    Record(s, m_kind, true);
    if (inside.second > 0) {
        --inside.second;
    }
}

CScheduleExplorer::CQuiet::CQuiet() : m_bOuter(t_bQuiet) { t_bQuiet = true; }

CScheduleExplorer::CQuiet::~CQuiet() { t_bQuiet = m_bOuter; }

void CScheduleExplorer::OnCreate(const void* pMutex) {
    CExplorerState& s = State();
    s.m_baton.Held();
    RecordGlobal(s);  // an object is made: whatever finds it depends on it
    s.m_mapMutexes[pMutex] = MutexState();
    s.m_mapMutexes[pMutex].nBirth = ++s.m_nBirths;
    s.m_mapRetired.erase(pMutex);
}

void CScheduleExplorer::OnDestroy(const void* pMutex) {
    CExplorerState& s = State();
    s.m_baton.Held();
    RecordGlobal(s);
    if (s.m_bActive) {
        FailIfInUse(s, pMutex);  // in an aborted schedule too: its users still unwind
    }
    if (s.m_bActive) {
        s.m_mapRetired[pMutex] = true;
    }
    const auto it = s.m_mapMutexes.find(pMutex);
    if (it != s.m_mapMutexes.end() && !it->second.strName.empty()) {
        s.m_mapRetiredNames[pMutex] = it->second.strName;
    }
    s.m_mapMutexes.erase(pMutex);
}

void CScheduleExplorer::OnLock(const void* pMutex) {
    CExplorerState& s = State();
    s.m_baton.Held();
    if (!s.m_bActive || t_nThread == kUnscheduled) {
        AcquireUnscheduled(s, pMutex, s.m_options.bPlain);
        return;
    }
    ThreadSlot& slot = s.m_slots[t_nThread];
    if (s.m_bAborting) {
        LockAborted(s, slot, pMutex);
        return;  // with no point: RunOne resets every mutex afterwards
    }
    if (const FreedObject* pFreed = FreedObjectAt(s, pMutex)) {
        slot.bMustUnwind = true;
        Fail(s, "freed object in use",
             "T" + std::to_string(t_nThread) + " locks " + MutexName(s, pMutex) + " inside " +
                 FreedName(*pFreed));
        Abandon(s, t_nThread);
    }
    if (s.m_mapRetired.count(pMutex) != 0) {
        slot.bMustUnwind = true;
        Fail(s, "destroyed mutex locked",
             "T" + std::to_string(t_nThread) + " locks " + MutexName(s, pMutex));
        Abandon(s, t_nThread);
    }
    const MutexState& mutex = s.m_mapMutexes[pMutex];
    if (mutex.nOwner == t_nThread && s.m_options.bPlain) {
        slot.pAwaited = pMutex;
        slot.bMustUnwind = true;
        Fail(s, "re-lock",
             "T" + std::to_string(t_nThread) + " locks " + MutexName(s, pMutex) +
                 ", which it holds already");
        Abandon(s, t_nThread);
    }
    if (t_bQuiet) {
        if (mutex.nOwner != kNobody && mutex.nOwner != t_nThread) {
            slot.bMustUnwind = true;
            Fail(s, "quiet lock blocked",
                 "T" + std::to_string(t_nThread) + " met " + MutexName(s, pMutex) + " held");
            Abandon(s, t_nThread);
        }
    } else {
        slot.pAwaited = pMutex;
        Step(s, PointKind::kLock, pMutex);  // past the bound it aborts the schedule
        PassBaton(s, t_nThread);
        slot.pAwaited = nullptr;
        if (s.m_bAborting) {
            LockAborted(s, slot, pMutex);
            return;
        }
        s.m_pStepAcquired = pMutex;  // the step that begins here takes it first
    }
    // Picked only when the mutex is free or its own.
    Take(s, slot, pMutex);
    if (s.m_acquireHook) {
        s.m_acquireHook(pMutex);
    }
}

void CScheduleExplorer::OnUnlock(const void* pMutex) noexcept {
    CExplorerState& s = State();
    s.m_baton.Held();
    const auto it = s.m_mapMutexes.find(pMutex);
    if (it != s.m_mapMutexes.end() && it->second.nDepth > 0 && --it->second.nDepth == 0) {
        it->second.nOwner = kNobody;
    }
    if (!s.m_bActive || t_nThread == kUnscheduled) {
        return;
    }
    ThreadSlot& slot = s.m_slots[t_nThread];
    const auto held = std::find(slot.held.rbegin(), slot.held.rend(), pMutex);
    if (held != slot.held.rend()) {
        slot.held.erase(std::next(held).base());
    }
    if (it != s.m_mapMutexes.end()) {
        Record(s, MutexKey(s, pMutex), true);
    }
    // No point in an aborted schedule, in a quiet region, or for a mutex already destroyed.
    if (t_bQuiet || s.m_bAborting || it == s.m_mapMutexes.end()) {
        return;
    }
    Step(s, PointKind::kUnlock, pMutex);
    PassBaton(s, t_nThread);
    AbandonIfUnwinding(s, t_nThread);
}

void CScheduleEvent::Set() noexcept {
    CExplorerState& s = State();
    s.m_baton.Held();
    m_bSet = true;
    Record(s, this, true);
    if (!s.m_bActive || t_nThread == kUnscheduled || s.m_bAborting || t_bQuiet) {
        return;
    }
    Step(s, PointKind::kSet, nullptr, this);
    PassBaton(s, t_nThread);
    AbandonIfUnwinding(s, t_nThread);
}

void CScheduleEvent::Wait() {
    CExplorerState& s = State();
    s.m_baton.Held();
    if (!s.m_bActive || t_nThread == kUnscheduled) {
        if (!m_bSet) {
            // Outside a schedule nobody else runs: the wait would never end.
            std::fprintf(stderr, "CScheduleEvent: %s waited for outside a schedule, unset\n",
                         m_strName.c_str());
            std::abort();
        }
        return;
    }
    ThreadSlot& slot = s.m_slots[t_nThread];
    if (s.m_bAborting) {
        WaitAborted(slot, *this);
        return;
    }
    slot.pAwaitedEvent = this;
    Step(s, PointKind::kWait, nullptr, this);  // past the bound it aborts the schedule
    PassBaton(s, t_nThread);
    slot.pAwaitedEvent = nullptr;
    Record(s, this, false);
    if (s.m_bAborting) {
        WaitAborted(slot, *this);
    }
}

}  // namespace orvel_schedule
