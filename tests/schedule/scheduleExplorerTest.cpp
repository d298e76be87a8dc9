// The explorer on tiny scenarios of its own: it counts the schedules it should, reports
// every kind of fault it knows with what caused it, replays a report's schedule, holds a
// waiter until its event is set, and reports a re-lock in plain mode only.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/atomicStep.h"
#include "quarantineHeap.h"
#include "scheduleExplorer.h"
#include "zulMutexUtil.h"

namespace orvel_schedule {
namespace {

// Under ThreadSanitizer a freed object is not kept, so its use is not shown.
#if defined(ORVEL_HEAP_KEPT_ORDINARY)
constexpr bool kFreedBlocksKept = false;
#else
constexpr bool kFreedBlocksKept = true;
#endif

using ::testing::HasSubstr;

// Explores bodies made afresh for every schedule, with no check.
ExploreResult ExploreBodies(const ExploreOptions& options,
                            const std::function<ThreadBodies()>& bodies) {
    return CScheduleExplorer::Explore(
        options, bodies, [] { return std::string(); }, [] {});
}

TEST(ScheduleExplorerTest, CountsTheSchedulesOfTwoThreadsWithOneLockEach) {
    // Each thread: start, lock, unlock, end; three steps each, so 20 interleavings in all,
    // of which 2 have no preemption, 6 at most one and 14 at most two. Reduced with no
    // bound, only the order of the two locked regions counts: 2; within a bound, with no
    // sleep sets there, a region's order is tried again from each point that may switch.
    struct Case {
        int nBound;
        bool bReduce;
        long nExpected;
    };
    const Case cases[] = {{0, false, 2}, {1, false, 6}, {2, false, 14}, {-1, false, 20},
                          {0, true, 2},  {1, true, 4},  {2, true, 6},   {-1, true, 2}};
    zul::CMutexUtil mutex;
    for (const Case& c : cases) {
        SCOPED_TRACE("preemption bound " + std::to_string(c.nBound) +
                     (c.bReduce ? ", reduced" : ""));
        ExploreOptions options;
        options.nPreemptionBound = c.nBound;
        options.bReduce = c.bReduce;
        const ExploreResult result = ExploreBodies(options, [&mutex] {
            auto body = [&mutex] { zul::CMutexLockUtil lock(&mutex); };
            return ThreadBodies{body, body};
        });
        EXPECT_EQ("", result.strReport);
        EXPECT_TRUE(result.bComplete);
        EXPECT_EQ(c.nExpected, result.nSchedules);
    }
}

// Locks pMutex twice on the calling thread: the fault that the analysis would reject.
void LockTwice(zul::CMutexUtil* pMutex) ORVEL_NO_THREAD_SAFETY_ANALYSIS {
    zul::CMutexLockUtil lock(pMutex);
    zul::CMutexLockUtil again(pMutex);
}

// Locks pMutex and never unlocks it.
void LockAndKeep(zul::CMutexUtil* pMutex) ORVEL_NO_THREAD_SAFETY_ANALYSIS { pMutex->Lock(); }

// Locks its mutex in its destructor, as the registry's deferred release does at a run's end.
class CLocksWhenDestroyed {
public:
    explicit CLocksWhenDestroyed(zul::CMutexUtil* pMutex) : m_pMutex(pMutex) {}
    ~CLocksWhenDestroyed() { zul::CMutexLockUtil lock(m_pMutex); }
    CLocksWhenDestroyed(const CLocksWhenDestroyed&) = delete;
    CLocksWhenDestroyed& operator=(const CLocksWhenDestroyed&) = delete;

private:
    zul::CMutexUtil* const m_pMutex;
};

// A heap object with a lock, an atomic and a pointer, as the module's objects have.
class CBox {
public:
    CBox() : m_pValue(std::make_unique<int>(1)) {}

    int Value() const { return *m_pValue; }

    zul::CMutexUtil m_mutex;
    std::atomic<int> m_nCount{0};
    std::unique_ptr<int> m_pValue;
};

TEST(ScheduleExplorerTest, ReportsEveryKindOfFaultWithWhatCausedIt) {
    zul::CMutexUtil first;
    zul::CMutexUtil second;
    zul::CMutexUtil guard;
    CScheduleExplorer::NameMutex(&first, "first");
    CScheduleExplorer::NameMutex(&second, "second");
    CScheduleExplorer::NameMutex(&guard, "guard");
    CScheduleEvent a("a");
    CScheduleEvent b("b");
    std::unique_ptr<zul::CMutexUtil> owned;
    CBox* pBox = nullptr;
    // A box named "box", which T1 frees and then sets a; T0 waits for a and then uses the box
    // as use says.
    auto freedBox = [&](std::function<void(CBox*)> use) {
        return [&, use] {
            pBox = new CBox();
            CScheduleExplorer::NameObject(pBox, "box");
            a.Reset();
            return ThreadBodies{[&, use] {
                                    a.Wait();
                                    use(pBox);
                                },
                                [&] {
                                    delete pBox;
                                    a.Set();
                                }};
        };
    };
    int nValue = 0;
    int counter = 0;
    bool bReady = false;  // nobody sets it

    auto inOrder = [](zul::CMutexUtil* pOne, zul::CMutexUtil* pTwo) {
        return [pOne, pTwo] {
            zul::CMutexLockUtil one(pOne);
            zul::CMutexLockUtil two(pTwo);
        };
    };
    auto lockFirst = [&] { zul::CMutexLockUtil lock(&first); };
    // Read and write in two locked regions: another increment can fall between them.
    auto increment = [&] {
        int seen = 0;
        {
            zul::CMutexLockUtil lock(&first);
            seen = counter;
        }
        zul::CMutexLockUtil lock(&first);
        counter = seen + 1;
    };
    auto spin = [&] {
        for (;;) {
            zul::CMutexLockUtil lock(&first);
            if (bReady) {
                return;
            }
        }
    };
    auto noCheck = [] { return std::string(); };

    struct Case {
        const char* fault;
        const char* report;  // a telling part of it
        ExploreOptions options;
        std::function<ThreadBodies()> setup;
        std::function<std::string()> check;
    };
    ExploreOptions plain;
    plain.bPlain = true;
    ExploreOptions shortSteps;
    shortSteps.nMaxSteps = 500;
    ExploreOptions replayMissing;
    replayMissing.bReplay = true;
    replayMissing.strReplay = "2";
    const Case cases[] = {
        {"deadlock", "T0, holds { first }, waits for second", ExploreOptions(),
         [&] {
             return ThreadBodies{inOrder(&first, &second), inOrder(&second, &first)};
         },
         noCheck},
        // T0 stops at its lock, before its destructor that locks could run.
        {"deadlock", "T1, holds { second }, waits for first", ExploreOptions(),
         [&] {
             return ThreadBodies{[&] {
                                     const CLocksWhenDestroyed locks(&guard);
                                     inOrder(&first, &second)();
                                 },
                                 inOrder(&second, &first)};
         },
         noCheck},
        // Each waits for an event that the other sets only after its own wait.
        {"event deadlock", "T0, holds { }, waits for event a", ExploreOptions(),
         [&] {
             a.Reset();
             b.Reset();
             return ThreadBodies{[&] {
                                     a.Wait();
                                     b.Set();
                                 },
                                 [&] {
                                     b.Wait();
                                     a.Set();
                                 }};
         },
         noCheck},
        {"re-lock", "T0 locks first, which it holds already", plain,
         [&] {
             return ThreadBodies{[&] { LockTwice(&first); }, lockFirst};
         },
         noCheck},
        {"livelock", "passed 500 steps", shortSteps,
         [&] {
             return ThreadBodies{spin, spin};
         },
         noCheck},
        {"broken invariant", "counter 1", ExploreOptions(),
         [&] {
             counter = 0;
             return ThreadBodies{increment, increment};
         },
         [&] { return counter == 2 ? std::string() : "counter " + std::to_string(counter); }},
        {"uncaught exception", "T1 ended by boom", ExploreOptions(),
         [&] {
             return ThreadBodies{lockFirst, [] { throw std::runtime_error("boom"); }};
         },
         noCheck},
        {"ended holding a mutex", "T0 ended holding first", ExploreOptions(),
         [&] { return ThreadBodies{[&] { LockAndKeep(&first); }}; }, noCheck},
        {"replay diverged", "thread 2 cannot run at pick 0", replayMissing,
         [&] {
             return ThreadBodies{lockFirst, lockFirst};
         },
         noCheck},
        // T1 holds first at its lock of second, where T0 may start and meet it.
        {"quiet lock blocked", "T0 met first held", ExploreOptions(),
         [&] {
             return ThreadBodies{[&] {
                                     const CScheduleExplorer::CQuiet quiet;
                                     zul::CMutexLockUtil lock(&first);
                                 },
                                 inOrder(&first, &second)};
         },
         noCheck},
        {"broken invariant", "seen while running", ExploreOptions(),
         [&] {
             return ThreadBodies{[&] {
                                     lockFirst();
                                     CScheduleExplorer::ReportFault("seen while running");
                                 },
                                 lockFirst};
         },
         noCheck},
        // T1 frees a mutex that nobody holds; T0 locks it afterwards.
        {"destroyed mutex locked", "T0 locks owned (destroyed)", ExploreOptions(),
         [&] {
             owned = std::make_unique<zul::CMutexUtil>();
             CScheduleExplorer::NameMutex(owned.get(), "owned");
             a.Reset();
             zul::CMutexUtil* const pOwned = owned.get();
             return ThreadBodies{[&, pOwned] {
                                     a.Wait();
                                     zul::CMutexLockUtil lock(pOwned);
                                 },
                                 [&] {
                                     owned.reset();
                                     a.Set();
                                 }};
         },
         noCheck},
        // T1 frees the mutex that T0 waits for.
        {"mutex destroyed in use", "owned destroyed by T1 while T0 waits for it", ExploreOptions(),
         [&] {
             owned = std::make_unique<zul::CMutexUtil>();
             CScheduleExplorer::NameMutex(owned.get(), "owned");
             return ThreadBodies{[&] {
                                     if (zul::CMutexUtil* pMutex = owned.get()) {
                                         zul::CMutexLockUtil lock(pMutex);
                                     }
                                 },
                                 [&] {
                                     inOrder(owned.get(), &first)();
                                     owned.reset();
                                 }};
         },
         noCheck},
        // The freed box's lock, its atomic, its pointer through the poison, and the box
        // freed a second time.
        {"freed object in use", "T0 locks mutex@", ExploreOptions(),
         freedBox([](CBox* pFreed) { zul::CMutexLockUtil lock(&pFreed->m_mutex); }), noCheck},
        {"freed object in use", "inside box (freed by T1)", ExploreOptions(),
         freedBox([](CBox* pFreed) { orvel_atomic::FetchAdd(pFreed->m_nCount, 1); }), noCheck},
        {"freed object in use", "T0 follows a pointer read from box (freed by T1)",
         ExploreOptions(), freedBox([&](CBox* pFreed) { nValue = pFreed->Value(); }), noCheck},
        {"freed object in use", "T0 frees again box (freed by T1)", ExploreOptions(),
         freedBox([](CBox* pFreed) { ::operator delete(pFreed); }), noCheck},
        // The check says the box should be gone by the end, and nobody freed it.
        {"leaked object", "leaked object: the box (box) is still allocated", ExploreOptions(),
         [&] {
             pBox = new CBox();
             CScheduleExplorer::NameObject(pBox, "box");
             return ThreadBodies{lockFirst};
         },
         [&] {
             CScheduleExplorer::ExpectFreed(pBox, "the box");
             delete pBox;
             return std::string();
         }},
        // Each thread's call holds a lock, at which the other may enter its own.
        {"two host push calls at once", "T1 enters one while T0 is inside one", ExploreOptions(),
         [&] {
             auto call = [&] {
                 const CScheduleExplorer::COneAtATime inside("host push calls");
                 zul::CMutexLockUtil lock(&first);
             };
             return ThreadBodies{call, call};
         },
         noCheck},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        if (!kFreedBlocksKept && std::string(c.fault) == "freed object in use") {
            continue;  // the box would be used in freed memory
        }
        const ExploreResult result = CScheduleExplorer::Explore(c.options, c.setup, c.check, [] {});
        EXPECT_EQ(c.fault, result.strFault);
        EXPECT_THAT(result.strReport, HasSubstr(c.report));
        EXPECT_THAT(result.strReport, HasSubstr("schedule \"" + result.strSchedule + "\""));
        EXPECT_FALSE(result.bComplete);
    }
}

// The outcomes of bodies that log what they see: each schedule's log, run with and without
// the reduction, within nBound preemptions (negative for no bound).
struct Outcomes {
    std::set<std::string> logs;
    ExploreResult result;
};

Outcomes ExploreLogs(bool bReduce, const std::function<ThreadBodies(std::string& log)>& bodies,
                     int nBound = -1) {
    Outcomes outcomes;
    std::string log;
    ExploreOptions options;
    options.bReduce = bReduce;
    options.nPreemptionBound = nBound;
    outcomes.result = CScheduleExplorer::Explore(
        options,
        [&] {
            log.clear();
            return bodies(log);
        },
        [&] {
            outcomes.logs.insert(log);
            return std::string();
        },
        [] {});
    return outcomes;
}

TEST(ScheduleExplorerTest, TheReductionKeepsEveryDistinctOutcome) {
    // Each case: what its threads log in each schedule, and how many distinct logs there
    // are. The reduced search must see every log that the search of every schedule sees
    // (each needs a reordering of dependent steps: a thread's critical section between
    // two of another's, a load between two stores), in fewer schedules; and within a
    // preemption bound, every log that the search of every schedule within it sees.
    struct Case {
        const char* name;
        std::function<ThreadBodies(std::string& log)> bodies;
        size_t nDistinct;
    };
    zul::CMutexUtil mutex;
    zul::CMutexUtil other;
    std::atomic<int> x{0};
    std::atomic<int> y{0};
    // The log is shared state of the test's own: each append is marked for the reduction.
    auto append = [](std::string& log, const std::string& what) {
        CScheduleExplorer::Touch(&log, true);
        log += what;
    };
    auto section = [&](std::string& log, const char* what) {
        zul::CMutexLockUtil lock(&mutex);
        append(log, what);
    };
    // A section, then one inside another on a second mutex (as a push takes the store's
    // lock inside the sequence's), or with an atomic increment between.
    auto nested = [&](std::string& log, const char* who) {
        return [&, who] {
            section(log, who);
            zul::CMutexLockUtil lock(&mutex);
            zul::CMutexLockUtil inner(&other);
            append(log, who);
        };
    };
    auto counted = [&](std::string& log, const char* who) {
        return [&, who] {
            section(log, who);
            const int seen = orvel_atomic::Load(x);
            orvel_atomic::Store(x, seen + 1);
            zul::CMutexLockUtil lock(&other);
            append(log, who + std::to_string(seen));
        };
    };
    const Case cases[] = {
        // Two sections each on one mutex: the orders of four sections, two by two: 6.
        {"two sections each",
         [&](std::string& log) {
             return ThreadBodies{[&] { section(log, "a"), section(log, "b"); },
                                 [&] { section(log, "c"), section(log, "d"); }};
         },
         6},
        // The same, the second sections nested: the explorer's first rule explored 1.
        {"nested sections",
         [&](std::string& log) {
             return ThreadBodies{nested(log, "a"), nested(log, "b")};
         },
         6},
        // Sections, and the count each increment saw (the orders of four appends in which
        // each thread's section comes first, with the counts they allow).
        {"sections and increments",
         [&](std::string& log) {
             x.store(0);
             return ThreadBodies{counted(log, "a"), counted(log, "b")};
         },
         14},
        // T1 reads between T0's two sections or not; T2 takes another mutex, independent.
        {"a section between two, beside an independent one",
         [&](std::string& log) {
             return ThreadBodies{[&] { section(log, "1"), section(log, "2"); },
                                 [&] { section(log, "r"); },
                                 [&] {
                                     zul::CMutexLockUtil lock(&other);
                                     orvel_atomic::Store(y, 1);
                                 }};
         },
         3},
        // Atomic stores of x by two threads and loads of x by a third: the values it sees.
        {"loads between stores",
         [&](std::string& log) {
             x.store(0);
             return ThreadBodies{[&] { orvel_atomic::Store(x, 1); },
                                 [&] { orvel_atomic::Store(x, 2); },
                                 [&] {
                                     const int first = orvel_atomic::Load(x);
                                     const int second = orvel_atomic::Load(x);
                                     append(log, std::to_string(first) + std::to_string(second));
                                 }};
         },
         7},
        // T2 loads before T0's stores, between them or after, and appends before T1 or
        // after. Within no preemption T2 sees no store only by running before T0 begins: a
        // race reversed where T0's store ran is a preemption there, and the switch must
        // move back to the last point where the running thread changed. With no bound,
        // "b00" needs T1 first where T2's loads race with T0's stores, while T2 sleeps there.
        {"loads between another thread's stores, beside an append",
         [&](std::string& log) {
             x.store(0);
             y.store(0);
             return ThreadBodies{[&] {
                                     orvel_atomic::Store(x, 1);
                                     orvel_atomic::Store(y, 1);
                                 },
                                 [&] { append(log, "b"); },
                                 [&] {
                                     const int seenX = orvel_atomic::Load(x);
                                     const int seenY = orvel_atomic::Load(y);
                                     append(log, std::to_string(seenX) + std::to_string(seenY));
                                 }};
         },
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int bound : {-1, 0, 1, 2}) {
            SCOPED_TRACE("preemption bound " + std::to_string(bound));
            const Outcomes every = ExploreLogs(false, c.bodies, bound);
            const Outcomes reduced = ExploreLogs(true, c.bodies, bound);
            EXPECT_TRUE(every.result.bComplete);
            EXPECT_TRUE(reduced.result.bComplete);
            EXPECT_EQ(every.logs, reduced.logs);
            EXPECT_LE(reduced.result.nSchedules, every.result.nSchedules);
            if (bound < 0) {
                EXPECT_EQ(c.nDistinct, every.logs.size());
                EXPECT_LT(reduced.result.nSchedules, every.result.nSchedules);
            }
        }
    }
}

TEST(ScheduleExplorerTest, FindsAFaultThatOnlyAReorderingOfDependentStepsShows) {
    // T1's section sees the fault only between T0's two, the second nested in a second
    // mutex: the order of T1's lock against each of T0's must be reversed in turn. The
    // explorer's first rule never tried T1 there.
    zul::CMutexUtil mutex;
    zul::CMutexUtil inner;
    int value = 0;
    int seen = 0;
    const ExploreResult result = CScheduleExplorer::Explore(
        ExploreOptions(),
        [&] {
            value = 0;
            seen = -1;
            return ThreadBodies{[&] {
                                    {
                                        zul::CMutexLockUtil lock(&mutex);
                                        CScheduleExplorer::Touch(&value, true);
                                        value = 1;
                                    }
                                    zul::CMutexLockUtil lock(&mutex);
                                    zul::CMutexLockUtil nested(&inner);
                                    CScheduleExplorer::Touch(&value, true);
                                    value = 2;
                                },
                                [&] {
                                    zul::CMutexLockUtil lock(&mutex);
                                    CScheduleExplorer::Touch(&value, false);
                                    seen = value;
                                }};
        },
        [&] { return seen == 1 ? "T1 saw the value between T0's sections" : ""; }, [] {});
    EXPECT_EQ("broken invariant", result.strFault);
    EXPECT_THAT(result.strReport, HasSubstr("between T0's sections"));
}

TEST(ScheduleExplorerTest, ThreadsInAnotherOrderHaveTheSameOutcomes) {
    // The same threads given in the other order: the same logs, in as many schedules.
    zul::CMutexUtil mutex;
    std::atomic<int> flag{0};
    auto writer = [&](std::string& log) {
        return [&] {
            orvel_atomic::Store(flag, 1);
            zul::CMutexLockUtil lock(&mutex);
            log += "w";
        };
    };
    auto reader = [&](std::string& log) {
        return [&] {
            const int seen = orvel_atomic::Load(flag);
            zul::CMutexLockUtil lock(&mutex);
            log += "r" + std::to_string(seen);
        };
    };
    const Outcomes forward = ExploreLogs(true, [&](std::string& log) {
        flag.store(0);
        return ThreadBodies{writer(log), reader(log)};
    });
    const Outcomes backward = ExploreLogs(true, [&](std::string& log) {
        flag.store(0);
        return ThreadBodies{reader(log), writer(log)};
    });
    EXPECT_EQ(forward.logs, backward.logs);
    EXPECT_EQ(forward.result.nSchedules, backward.result.nSchedules);
    // The load before the store or after it, and either section first: r0w, wr0, r1w, wr1.
    EXPECT_EQ(4u, forward.logs.size());
}

TEST(ScheduleExplorerTest, MakesEveryAtomicStepASchedulingPoint) {
    // Two increments, each a load and a store with no lock: only a switch between the
    // atomic steps loses one, and the explorer finds it.
    std::atomic<int> counter{0};
    const ExploreResult result = CScheduleExplorer::Explore(
        ExploreOptions(),
        [&] {
            counter.store(0);
            auto increment = [&] {
                const int seen = orvel_atomic::Load(counter);
                orvel_atomic::Store(counter, seen + 1);
            };
            return ThreadBodies{increment, increment};
        },
        [&] { return counter.load() == 2 ? "" : "counter " + std::to_string(counter.load()); },
        [] {});
    EXPECT_EQ("broken invariant", result.strFault);
    EXPECT_THAT(result.strReport, HasSubstr("counter 1"));
}

TEST(ScheduleExplorerTest, AThreadOutsideTheFaultRunsOnToItsEnd) {
    // T1 is picked at T0's set, and its exception aborts the schedule there. T0 then goes
    // on, not unwinding, and its destructor locks: granted, not a second exception.
    zul::CMutexUtil guard;
    CScheduleEvent a("a");
    bool bEnded = false;
    ExploreOptions options;
    options.bReplay = true;
    options.strReplay = "01";
    const ExploreResult result = ExploreBodies(options, [&] {
        a.Reset();
        bEnded = false;
        return ThreadBodies{[&] {
                                {
                                    const CLocksWhenDestroyed locks(&guard);
                                    a.Set();
                                }
                                bEnded = true;
                            },
                            [&] {
                                a.Wait();
                                throw std::runtime_error("boom");
                            }};
    });
    EXPECT_EQ("uncaught exception", result.strFault);
    EXPECT_THAT(result.strReport, HasSubstr("T0, holds { }"));  // T0 had not ended
    EXPECT_TRUE(bEnded);
}

TEST(ScheduleExplorerTest, DiscardsIllFormedSchedulesAndGoesOn) {
    zul::CMutexUtil first;
    CScheduleEvent a("a");
    CScheduleEvent b("b");
    bool bFirstDone = false;
    // T1 discards the schedules in which it runs before T0 has locked: of the 20
    // interleavings of two threads with one lock each, those with T1 first, 10.
    const ExploreResult discarded = ExploreBodies(ExploreOptions(), [&] {
        bFirstDone = false;
        return ThreadBodies{[&] {
                                zul::CMutexLockUtil lock(&first);
                                bFirstDone = true;
                            },
                            [&] {
                                if (!bFirstDone) {
                                    CScheduleExplorer::Discard("T1 came first");
                                }
                                zul::CMutexLockUtil lock(&first);
                            }};
    });
    EXPECT_EQ("", discarded.strReport);
    EXPECT_TRUE(discarded.bComplete);
    EXPECT_LT(0, discarded.nDiscarded);
    EXPECT_LT(discarded.nDiscarded, discarded.nSchedules);
    EXPECT_EQ(discarded.nDiscarded, discarded.mapDiscards.at("T1 came first"));

    // Waits for each other's events are the scenario's own with the option; a thread that
    // waits for a mutex makes the deadlock a fault all the same.
    ExploreOptions cycles;
    cycles.bEventCyclesIllFormed = true;
    const auto eventCycle = [&] {
        a.Reset();
        b.Reset();
        return ThreadBodies{[&] {
                                a.Wait();
                                b.Set();
                            },
                            [&] {
                                b.Wait();
                                a.Set();
                            }};
    };
    const ExploreResult cycle = ExploreBodies(cycles, eventCycle);
    EXPECT_EQ("", cycle.strFault);
    EXPECT_EQ(cycle.nSchedules, cycle.nDiscarded);
    EXPECT_TRUE(cycle.bComplete);
    const ExploreResult withMutex = ExploreBodies(cycles, [&] {
        a.Reset();
        return ThreadBodies{[&] {
                                zul::CMutexLockUtil lock(&first);
                                a.Wait();
                            },
                            [&] {
                                zul::CMutexLockUtil lock(&first);
                                a.Set();
                            }};
    });
    EXPECT_EQ("event deadlock", withMutex.strFault);
}

TEST(ScheduleExplorerTest, TellsAThreadWhatItHoldsAndEveryAcquisition) {
    zul::CMutexUtil first;
    zul::CMutexUtil second;
    CScheduleExplorer::NameMutex(&first, "first");
    CScheduleExplorer::NameMutex(&second, "second");
    std::vector<std::string> held;
    int nAcquired = 0;
    CScheduleExplorer::SetAcquireHook(
        [&](const void* pMutex) { nAcquired += pMutex == &first || pMutex == &second ? 1 : 0; });
    const ExploreResult result = ExploreBodies(ExploreOptions(), [&] {
        return ThreadBodies{[&] {
            zul::CMutexLockUtil one(&first);
            zul::CMutexLockUtil two(&second);
            held = CScheduleExplorer::HeldByThisThread();
        }};
    });
    CScheduleExplorer::SetAcquireHook(nullptr);
    EXPECT_EQ("", result.strReport);
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), held);
    EXPECT_EQ(2, nAcquired);
    EXPECT_TRUE(CScheduleExplorer::HeldByThisThread().empty());  // the driving thread
}

TEST(ScheduleExplorerTest, ReplaysTheScheduleOfAReport) {
    zul::CMutexUtil first;
    zul::CMutexUtil second;
    CScheduleExplorer::NameMutex(&first, "first");
    CScheduleExplorer::NameMutex(&second, "second");
    const auto bodies = [&] {
        return ThreadBodies{[&] {
                                zul::CMutexLockUtil a(&first);
                                zul::CMutexLockUtil b(&second);
                            },
                            [&] {
                                zul::CMutexLockUtil b(&second);
                                zul::CMutexLockUtil a(&first);
                            }};
    };
    const ExploreResult found = ExploreBodies(ExploreOptions(), bodies);
    EXPECT_EQ("deadlock", found.strFault);
    EXPECT_LT(1, found.nSchedules);  // the first schedule runs T0 through alone

    ExploreOptions replay;
    replay.bReplay = true;
    replay.strReplay = found.strSchedule;
    const ExploreResult again = ExploreBodies(replay, bodies);
    EXPECT_EQ(1, again.nSchedules);
    EXPECT_EQ(found.strReport, again.strReport);
}

TEST(ScheduleExplorerTest, AWaiterGoesOnOnlyOnceTheEventIsSet) {
    CScheduleEvent event("ready");
    bool bReady = false;
    bool bSeenUnready = false;
    ExploreOptions every;
    every.bReduce = false;  // each order of the steps, so that the waiter meets both
    const ExploreResult result = CScheduleExplorer::Explore(
        every,
        [&] {
            event.Reset();
            bReady = false;
            bSeenUnready = false;
            return ThreadBodies{[&] {
                                    event.Wait();
                                    bSeenUnready = !bReady;
                                },
                                [&] {
                                    bReady = true;
                                    event.Set();
                                }};
        },
        [&] { return bSeenUnready ? "the waiter went on before the set" : ""; }, [] {});
    EXPECT_EQ("", result.strReport);
    EXPECT_TRUE(result.bComplete);
    // T0 waits before or after the set, and after the set either thread may go on.
    EXPECT_LT(1, result.nSchedules);
}

TEST(ScheduleExplorerTest, ReportsARelockInPlainModeOnly) {
    zul::CMutexUtil mutex;
    CScheduleExplorer::NameMutex(&mutex, "outer");
    const auto bodies = [&] {
        return ThreadBodies{[&] { LockTwice(&mutex); }, [&] { zul::CMutexLockUtil lock(&mutex); }};
    };
#if defined(ORVEL_PLAIN_MUTEX)
    const bool bPlainBuild = true;
#else
    const bool bPlainBuild = false;
#endif
    struct Case {
        const char* name;
        std::optional<bool> plainOption;  // none: the default
        bool bPlain;
    };
    // The default follows the build: plain in the plain-mutex build, re-entrant otherwise.
    const Case cases[] = {{"plain", true, true},
                          {"re-entrant", false, false},
                          {"default", std::nullopt, bPlainBuild}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExploreOptions options;
        if (c.plainOption.has_value()) {
            options.bPlain = *c.plainOption;
        }
        const ExploreResult result = ExploreBodies(options, bodies);
        if (c.bPlain) {
            EXPECT_EQ("re-lock", result.strFault);
            EXPECT_THAT(result.strReport, HasSubstr("T0 locks outer, which it holds already"));
        } else {
            EXPECT_EQ("", result.strReport);
            EXPECT_TRUE(result.bComplete);
        }
    }
}

}  // namespace
}  // namespace orvel_schedule
