// CScheduleExplorer: runs a small multi-threaded scenario under every schedule of its
// mutex operations, one schedule after another, and reports the first fault it meets.
//
// The test executables that use it define the utility library's zul::CMutexUtil and
// zul::CMutexLockUtil members themselves (scheduledMutex.cpp) and export them, so that the
// control module's locks land here too. Each Lock before it acquires, each Unlock after it
// releases, and each thread's start and end are scheduling points. The scenario's threads
// run one at a time, handing a baton; at every point the explorer picks which runnable
// thread goes on (a thread waiting for a mutex that another thread holds is not runnable).
// Schedules are enumerated depth-first over those picks, optionally with a bound on the
// preemptions (a switch away from a thread that could have gone on). Faults:
// - deadlock: threads are left but none can run; the report names what each one holds and
//   awaits;
// - re-lock: in plain mode, a thread locks a mutex that it already holds;
// - livelock: a schedule exceeds the step bound;
// - broken invariant: the scenario's check, after a schedule that ran to its end, fails;
// - a thread ended by an exception, or ended holding a mutex.
// After a deadlock, re-lock or livelock the schedule is aborted: every Lock throws a
// private exception and every Unlock does nothing, so that the threads unwind; the mutexes
// are then reset and the explorer stops cleanly.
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
#include <string>
#include <vector>

namespace orvel_schedule {

struct ExploreOptions {
    // Most preemptions per schedule; negative for no bound.
    int nPreemptionBound = -1;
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
    long nSchedules = 0;
    // Every schedule within the bound was run without a fault.
    bool bComplete = false;
    // Empty when no fault was found; else its kind: "deadlock", "re-lock", "livelock",
    // "broken invariant", "uncaught exception", "ended holding a mutex", "replay diverged".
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
    static ExploreResult Explore(const ExploreOptions& options,
                                 const std::function<ThreadBodies()>& setup,
                                 const std::function<std::string()>& check,
                                 const std::function<void()>& teardown);

    // Names the mutex at pMutex in reports until it is destroyed.
    static void NameMutex(const void* pMutex, const std::string& name);
    // Names the live mutexes inside the object [pOwner, pOwner + size) by their field
    // names, given in declaration order; those beyond the list become "label mutex #k".
    static void NameMutexesIn(const void* pOwner, size_t size, const std::string& label,
                              const std::vector<std::string>& fields);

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

    // --- called by the mutex definitions of scheduledMutex.cpp ---
    static void OnCreate(const void* pMutex);
    static void OnDestroy(const void* pMutex);
    // May throw the private abort exception in an aborted schedule.
    static void OnLock(const void* pMutex);
    // Never throws.
    static void OnUnlock(const void* pMutex) noexcept;
};

}  // namespace orvel_schedule

#endif  // ORVEL_TESTS_SCHEDULE_SCHEDULE_EXPLORER_H_
