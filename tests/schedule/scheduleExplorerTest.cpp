// The explorer on tiny scenarios of its own: it counts the schedules it should, and finds
// a lock-order inversion, a lost update, a re-lock and a livelock, each with a schedule
// that replays it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scheduleExplorer.h"
#include "zulMutexUtil.h"

namespace orvel_schedule {
namespace {

using ::testing::HasSubstr;

// Explores bodies made afresh for every schedule, with no check.
ExploreResult ExploreBodies(const ExploreOptions& options,
                            const std::function<ThreadBodies()>& bodies) {
    return CScheduleExplorer::Explore(
        options, bodies, [] { return std::string(); }, [] {});
}

TEST(ScheduleExplorerTest, CountsTheSchedulesOfTwoThreadsWithOneLockEach) {
    // Each thread: start, lock, unlock, end; three steps each, so 20 interleavings in all,
    // of which 2 have no preemption, 6 at most one and 14 at most two.
    struct Case {
        int nBound;
        long nExpected;
    };
    const Case cases[] = {{0, 2}, {1, 6}, {2, 14}, {-1, 20}};
    zul::CMutexUtil mutex;
    for (const Case& c : cases) {
        SCOPED_TRACE("preemption bound " + std::to_string(c.nBound));
        ExploreOptions options;
        options.nPreemptionBound = c.nBound;
        const ExploreResult result = ExploreBodies(options, [&mutex] {
            auto body = [&mutex] { zul::CMutexLockUtil lock(&mutex); };
            return ThreadBodies{body, body};
        });
        EXPECT_EQ("", result.strReport);
        EXPECT_TRUE(result.bComplete);
        EXPECT_EQ(c.nExpected, result.nSchedules);
    }
}

TEST(ScheduleExplorerTest, ReportsALockOrderInversionAsADeadlockAndReplaysIt) {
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
    EXPECT_THAT(found.strReport, HasSubstr("T0, holds { first }, waits for second"));
    EXPECT_THAT(found.strReport, HasSubstr("T1, holds { second }, waits for first"));
    EXPECT_THAT(found.strReport, HasSubstr("schedule \"" + found.strSchedule + "\""));
    EXPECT_LT(1, found.nSchedules);  // the first schedule runs T0 through alone

    ExploreOptions replay;
    replay.bReplay = true;
    replay.strReplay = found.strSchedule;
    const ExploreResult again = ExploreBodies(replay, bodies);
    EXPECT_EQ(1, again.nSchedules);
    EXPECT_EQ(found.strReport, again.strReport);

    // The stuck threads were unwound and their locks dropped.
    zul::CMutexLockUtil a(&first);
    zul::CMutexLockUtil b(&second);
}

TEST(ScheduleExplorerTest, FindsALostUpdateAsABrokenInvariant) {
    zul::CMutexUtil mutex;
    int counter = 0;
    // Read and write in two locked regions: another increment can fall between them.
    auto increment = [&] {
        int seen = 0;
        {
            zul::CMutexLockUtil lock(&mutex);
            seen = counter;
        }
        zul::CMutexLockUtil lock(&mutex);
        counter = seen + 1;
    };
    const ExploreResult result = CScheduleExplorer::Explore(
        ExploreOptions(),
        [&] {
            counter = 0;
            return ThreadBodies{increment, increment};
        },
        [&] { return counter == 2 ? std::string() : "counter " + std::to_string(counter); }, [] {});
    EXPECT_EQ("broken invariant", result.strFault);
    EXPECT_THAT(result.strReport, HasSubstr("counter 1"));
    EXPECT_FALSE(result.strSchedule.empty());
}

// Locks pMutex twice on the calling thread: the fault that the analysis would reject.
void LockTwice(zul::CMutexUtil* pMutex) ORVEL_NO_THREAD_SAFETY_ANALYSIS {
    zul::CMutexLockUtil lock(pMutex);
    zul::CMutexLockUtil again(pMutex);
}

TEST(ScheduleExplorerTest, ReportsARelockInPlainModeOnly) {
    zul::CMutexUtil mutex;
    CScheduleExplorer::NameMutex(&mutex, "outer");
    const auto bodies = [&] {
        return ThreadBodies{[&] { LockTwice(&mutex); }, [&] { zul::CMutexLockUtil lock(&mutex); }};
    };
    for (const bool bPlain : {true, false}) {
        SCOPED_TRACE(bPlain ? "plain" : "re-entrant");
        ExploreOptions options;
        options.bPlain = bPlain;
        const ExploreResult result = ExploreBodies(options, bodies);
        if (bPlain) {
            EXPECT_EQ("re-lock", result.strFault);
            EXPECT_THAT(result.strReport, HasSubstr("T0 locks outer, which it holds already"));
        } else {
            EXPECT_EQ("", result.strReport);
            EXPECT_TRUE(result.bComplete);
        }
    }
}

TEST(ScheduleExplorerTest, ReportsASpinThatNeverEndsAsALivelock) {
    zul::CMutexUtil mutex;
    bool bReady = false;  // nobody sets it
    auto spin = [&] {
        for (;;) {
            zul::CMutexLockUtil lock(&mutex);
            if (bReady) {
                return;
            }
        }
    };
    ExploreOptions options;
    options.nMaxSteps = 500;
    const ExploreResult result = ExploreBodies(options, [&] { return ThreadBodies{spin, spin}; });
    EXPECT_EQ("livelock", result.strFault);
    EXPECT_THAT(result.strReport, HasSubstr("passed 500 steps"));
    EXPECT_EQ(1, result.nSchedules);
}

}  // namespace
}  // namespace orvel_schedule
