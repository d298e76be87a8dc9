// CScheduleExplorer: runs a small multi-threaded scenario under every schedule of its
// mutex and event operations, one schedule after another, and reports the first fault it
// meets.
//
// The test executables that use it define the utility library's zul::CMutexUtil and
// zul::CMutexLockUtil members themselves (scheduledMutex.cpp) and export them, so that the
// control module's locks land here too. Each Lock before it acquires, each Unlock after it
// releases, each CScheduleEvent Wait before it waits and Set after it sets, and each
// thread's start and end are scheduling points, and so is each atomic step of a module
// built with ORVEL_SCHEDULE_ATOMICS (scheduledAtomic.cpp), under sequential consistency. The
// scenario's threads run one at a time, passing a baton; at every point the explorer picks
// which runnable thread goes on (a thread waiting for a mutex that another thread holds, or for an
// event not yet set, is not runnable). Schedules are enumerated depth-first over those picks,
// optionally with a bound on the preemptions (a switch away from a thread that could have gone on).
//
// Faults, by ExploreResult::strFault:
// - "deadlock": threads are left but none can run, each waiting for a mutex; the report
//   names what each one holds and awaits;
// - "event deadlock": the same with at least one of them waiting for an event, which the
//   report names (with bEventCyclesIllFormed, one in which no thread waits for a mutex is
//   the scenario's own and its schedule is discarded instead);
// - "re-lock": in plain mode, a thread locks a mutex that it already holds;
// - "livelock": a schedule exceeds the step bound;
// - "quiet lock blocked": a thread inside a CQuiet meets a mutex that another one holds;
// - "broken invariant": the scenario's check, after a schedule that ran to its end, fails,
//   or a thread reported one while it ran (ReportFault);
// - "uncaught exception": a thread's body ended by an exception;
// - "ended holding a mutex": a thread's body ended with a mutex still held;
// - "replay diverged": the replayed choice string picks a thread that cannot run;
// - "mutex destroyed in use": a mutex is destroyed while a thread holds it or waits for
//   it (that thread would go on in freed memory; a registry freed under a run shows
//   here, its m_handlerMutex destroyed while the run holds it);
// - "destroyed mutex locked": a thread locks a mutex destroyed earlier in the schedule;
// - "freed object in use": a thread goes on using a heap object that was freed during the
//   schedule: it locks a mutex or makes an atomic step inside an object named with
//   NameObject, or it follows a pointer read from any freed block (quarantineHeap.h), or
//   it frees a block again; the report names the object and the thread that freed it;
// - "leaked object": the check found an object that ExpectFreed says should be gone;
// - "two <calls> at once": two threads inside a COneAtATime region of the same kind.
// After a fault found while the threads run (all but a check's broken invariant) the
// schedule is aborted: the threads then run one after another to their ends with no
// scheduling points. A thread caught in the fault (each thread of a deadlock or a
// livelock, the holders and waiters of a destroyed mutex, the one that re-locked or met
// a destroyed mutex or a freed object) stops: at a Lock, an Unlock, an atomic step or a
// freed pointer it is abandoned where it stands (it waits for ever, and a new worker takes
// its place), since it would go on in memory that may be freed and the lock may be taken
// in a destructor, which must not throw; at a Wait or LeaveIfAborted it unwinds by a
// private exception. Any other thread goes on: its Locks of free mutexes are granted and
// its Unlocks release, so that a destructor that locks runs as usual; only a Lock of a
// mutex that another thread holds stops it, and a Wait for an unset event unwinds it. A
// Lock or Wait made while its thread unwinds already returns at once, since a second
// exception would end the process. The mutexes are then reset and the explorer stops
// cleanly.
//
// A schedule can also be discarded (Discard): a scenario that breaks the rules of the
// system it models (its host's, say) is no fault. It is aborted as above with no thread
// unwinding, not checked, and counted in ExploreResult::nDiscarded; exploration goes on.
//
// The reduction (ExploreOptions::bReduce): two steps of different threads are independent
// when neither touches what the other touches, or both only read it; a step's footprint is
// every mutex it locks or unlocks (quiet ones included), every atomic step (a read or a
// write), every event it sets (a write) or waits for (a read), whatever the scenario marks
// with Touch, and, as a write of everything, a mutex made or destroyed (so also every module
// object that holds one, made or freed). Schedules that differ only in the order of
// independent steps end alike. A step races with an earlier dependent step of another
// thread that does not happen before the thread's state as the step began and could have
// been next beside it (not a mutex's release against its next acquire, which cannot be
// swapped: the acquire races with the acquire the release ends); the point where the
// earlier step was picked must then also try a thread that begins the reversed order.
// - With no bound: dynamic partial-order reduction with source sets and sleep sets
//   (Abdulla, Aronis, Jonsson and Sagonas). A race with each dependent step that no later
//   dependency happens after; the point tries an initial of the reversed order (a thread
//   whose first step there has no step of it before), unless one is there already. Once the
//   schedules that run thread u first from some point are explored, u sleeps in the
//   schedules that run another thread v there, until a step dependent on u's step runs; a
//   schedule that reaches a point where every runnable thread sleeps is a reordering of
//   one already explored and is cut off (ExploreResult::nPruned). The search explores
//   every class of schedules that differ only in independent steps at least once, so every
//   outcome.
// - Under a preemption bound: bounded partial-order reduction (Coons, Musuvathi and
//   McKinley), with no sleep sets (a sleeping thread may stand for schedules that the bound
//   cut off). Flanagan and Godefroid's races (for every race since the thread's previous
//   step and the last before it) ask for the racing thread (or a thread whose later step
//   happens before it, or every thread runnable there), and also, at the last context
//   switch before the earlier step, for the same: a switch there costs no preemption more.
//   A pick past the bound is not explored. The search reaches every outcome of a schedule
//   within the bound.
// Without the reduction, every schedule (within the bound) is run.
//
// Each report carries the schedule as a choice string (the thread picked at each point
// with more than one runnable thread); ExploreOptions::bReplay runs that one schedule.
//
// Not thread-safe: one exploration at a time, driven from one thread, which also runs
// setup, check and teardown outside the scheduler (its locks there are no scheduling
// points).

#ifndef ORVEL_TESTS_SCHEDULE_SCHEDULE_EXPLORER_H_
#define ORVEL_TESTS_SCHEDULE_SCHEDULE_EXPLORER_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvel_schedule {

struct ExploreOptions {
    // Most preemptions per schedule; negative for no bound.
    int nPreemptionBound = -1;
    // Prunes the schedules that only reorder independent steps (see the top of this file).
    bool bReduce = true;
    // An event deadlock in which no thread waits for a mutex (the threads wait for each
    // other's events only) discards the schedule instead of being a fault.
    bool bEventCyclesIllFormed = false;
    // Scheduling points per schedule beyond which it counts as a livelock.
    long nMaxSteps = 20000;
    // The exploration stops (incomplete) after this many schedules.
    long nMaxSchedules = 1000000;
    // A thread that locks a mutex it already holds is a fault. Follows the build.
#if defined(ORVEL_PLAIN_MUTEX)
    bool bPlain = true;
#else
    bool bPlain = false;
#endif
    // Runs the one schedule strReplay, a choice string as a report prints it.
    bool bReplay = false;
    std::string strReplay;
};

struct ExploreResult {
    // Schedules run to their end (or to a fault or a discard).
    long nSchedules = 0;
    // Schedules cut off by the reduction, each the reordering of one already explored.
    long nPruned = 0;
    // Of those, the schedules discarded as ill-formed, and how many for each reason.
    long nDiscarded = 0;
    std::map<std::string, long> mapDiscards;
    // Every schedule within the bound was run without a fault.
    bool bComplete = false;
    // Empty when no fault was found; else its kind, as the list at the top of this file
    // names them.
    std::string strFault;
    // The fault's whole report, schedule and trace included.
    std::string strReport;
    // The choice string of the faulty schedule.
    std::string strSchedule;
};

// One schedule's threads, each a body run on a worker thread of its own.
using ThreadBodies = std::vector<std::function<void()>>;

class CScheduleExplorer {
public:
    // Up to this many threads per scenario.
    static constexpr int kMaxThreads = 4;

    // Explores the scenario: for each schedule, setup builds the world and returns the
    // thread bodies; check, run only after a schedule whose threads all ended normally,
    // returns "" or what is broken; teardown runs after every schedule.
    // REQUIRES: no other exploration runs; setup returns at most kMaxThreads bodies; every
    // thread that locks a zul::CMutexUtil during a schedule is one of the scenario's.
    static ExploreResult Explore(const ExploreOptions& options,
                                 const std::function<ThreadBodies()>& setup,
                                 const std::function<std::string()>& check,
                                 const std::function<void()>& teardown);

    // Names the mutex at pMutex in reports until it is destroyed.
    static void NameMutex(const void* pMutex, const std::string& name);
    // Marks the calling scenario thread's current step as touching pObject (a write when
    // bWrites), for the reduction: state of the scenario's own that its threads share
    // outside the explorer's points. Does nothing outside a schedule.
    static void Touch(const void* pObject, bool bWrites);
    // Names the heap object at pObject (the start of a block of operator new) until it is
    // freed or the schedule ends: a freed one met again is reported by this name.
    static void NameObject(const void* pObject, const std::string& name);

    // --- for the scenario's check, after a schedule ---
    // Reports a "leaked object" fault: what (at pObject, null for none) should have been
    // freed by the schedule's end. Does nothing for a null pObject.
    static void ExpectFreed(const void* pObject, const std::string& what);

    // --- for the scenario's threads, during a schedule ---
    // Discards the schedule as ill-formed (see the top of this file). Does nothing outside
    // a schedule or in an aborted one.
    static void Discard(const std::string& reason);
    // Reports a broken invariant seen while the threads run and aborts the schedule; the
    // calling thread goes on. Does nothing outside a schedule or in an aborted one.
    static void ReportFault(const std::string& detail);
    // Throws the private abort exception when the calling thread is to unwind in an
    // aborted schedule: a place between a scenario's own steps where it may leave.
    static void LeaveIfAborted();
    // The names of the mutexes the calling thread holds, in the order taken; empty outside
    // a schedule's threads.
    static std::vector<std::string> HeldByThisThread();
    // A number that tells apart the mutexes made one after another at pMutex: their order
    // among all mutexes made; 0 for none there now.
    static long Birth(const void* pMutex);
    // Runs on a scenario thread each time it has acquired a mutex, with the mutex's address,
    // in a schedule that is not aborted; an empty function removes it. The hook must not
    // lock. REQUIRES: outside a schedule.
    static void SetAcquireHook(std::function<void(const void* pMutex)> hook);

    // While an object of this class lives, the calling thread's locks are no scheduling
    // points, for bookkeeping that must not change the schedule. It must not meet a
    // mutex that another thread holds; that is reported as a fault.
    class CQuiet {
    public:
        CQuiet();
        ~CQuiet();
        CQuiet(const CQuiet&) = delete;
        CQuiet& operator=(const CQuiet&) = delete;

    private:
        const bool m_bOuter;
    };

    // While an object of this class lives, the calling thread is inside a call of the kind
    // named (say "host push calls"); a second thread that enters one of the same kind
    // meanwhile is the fault "two <kind> at once". Outside a schedule it does nothing.
    class COneAtATime {
    public:
        explicit COneAtATime(const char* kind);
        ~COneAtATime();
        COneAtATime(const COneAtATime&) = delete;
        COneAtATime& operator=(const COneAtATime&) = delete;

    private:
        const char* const m_kind;
        const bool m_bCounted;
    };

    // --- called by the heap of quarantineHeap.cpp ---
    // The block at pObject is being freed.
    static void OnObjectFreed(const void* pObject) noexcept;
    // The quarantined block at pObject is freed again; does not return in a schedule.
    static void OnFreedAgain(const void* pObject) noexcept;

    // --- called by the atomic step of scheduledAtomic.cpp; never throws ---
    static void OnAtomic(const volatile void* pAtomic, bool bWrites) noexcept;

    // --- called by the mutex definitions of scheduledMutex.cpp ---
    static void OnCreate(const void* pMutex);
    static void OnDestroy(const void* pMutex);
    // May throw the private abort exception in an aborted schedule.
    static void OnLock(const void* pMutex);
    // Never throws.
    static void OnUnlock(const void* pMutex) noexcept;
};

// An event of a scenario's threads: Wait returns once the event is set, Set sets it, and
// it stays set until Reset. A thread waiting for an unset event is not runnable, so a
// thread can give work to another and wait for it; a deadlock in which a thread waits
// for an event names the event.
//
// Thread-safe as the explorer is: its state is touched only by the thread that holds the
// explorer's baton. Outside a schedule, a Wait for an unset event stops the program.
class CScheduleEvent {
public:
    explicit CScheduleEvent(std::string name) : m_strName(std::move(name)) {}
    CScheduleEvent(const CScheduleEvent&) = delete;
    CScheduleEvent& operator=(const CScheduleEvent&) = delete;

    // A scheduling point after the event is set; never throws.
    void Set() noexcept;
    // A scheduling point before the wait. May throw the private abort exception in an
    // aborted schedule.
    void Wait();
    // REQUIRES: outside a schedule.
    void Reset() { m_bSet = false; }

    const std::string& Name() const { return m_strName; }
    bool IsSet() const { return m_bSet; }

private:
    // Constant after construction.
    const std::string m_strName;

    // Touched only by the holder of the explorer's baton.
    bool m_bSet = false;
};

}  // namespace orvel_schedule

#endif  // ORVEL_TESTS_SCHEDULE_SCHEDULE_EXPLORER_H_
