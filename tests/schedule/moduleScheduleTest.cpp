// The control module under every schedule of its locks: a table of scenarios of two or
// three threads, each run by the schedule explorer, which checks the invariants of
// CScheduleWorld after every schedule and prints how many schedules it ran.
//
// ORVEL_SCHEDULE=<scenario>:<choices> runs that one schedule of that scenario (the choice
// string as a report prints it) and skips the others.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scheduleExplorer.h"
#include "scheduleWorld.h"

namespace orvel_schedule {
namespace {

constexpr Op Push(int push) { return Op{OpKind::kPush, push}; }
constexpr Op OnWork() { return Op{OpKind::kOnWork, 0}; }
constexpr Op File(int listener) { return Op{OpKind::kFile, listener}; }
constexpr Op Withdraw(int listener) { return Op{OpKind::kWithdraw, listener}; }
constexpr Op ReadSwitch() { return Op{OpKind::kReadSwitch, 0}; }
constexpr Op Request() { return Op{OpKind::kMachineInfo, 0}; }

constexpr ListenerPlan Live(Reaction reaction = Reaction::kNone, int nArg = 0) {
    return ListenerPlan{Filed::kLive, reaction, nArg};
}
constexpr ListenerPlan Pending() { return ListenerPlan{Filed::kPending, Reaction::kNone, 0}; }
constexpr ListenerPlan Unfiled() { return ListenerPlan{Filed::kNot, Reaction::kNone, 0}; }

constexpr int kAll = -1;  // no preemption bound

// Small scenarios run every schedule; the larger ones those of at most three preemptions,
// those of three threads at most two.
const Scenario kScenarios[] = {
    {"push_against_push", 3, {Live(), Live(Reaction::kReadSwitch)}, {{Push(1)}, {Push(2)}}},
    // A direct run whose listener pushes, against a push on another thread.
    {"direct_run_whose_listener_pushes_against_push",
     3,
     {Live(Reaction::kPush, 2)},
     {{OnWork()}, {Push(1)}}},
    {"listener_pushes_against_push", 3, {Live(Reaction::kPush, 3), Live()}, {{Push(1)}, {Push(2)}}},
    {"host_pushes_inside_its_takeover",
     kAll,
     {Live(Reaction::kReadSwitch)},
     {{Push(1)}, {ReadSwitch()}},
     HostPush{1, 2}},
    {"file_and_withdraw_live_during_push",
     kAll,
     {Live(), Unfiled()},
     {{Push(1)}, {File(1), Withdraw(0)}}},
    {"withdraw_pending_during_push", kAll, {Live(), Pending()}, {{Push(1)}, {Withdraw(1)}}},
    // The listener reads a switch, so the withdrawal can fall inside its call.
    {"withdraw_running_listener", kAll, {Live(Reaction::kReadSwitch)}, {{Push(1)}, {Withdraw(0)}}},
    {"listeners_withdraw_and_file_during_pushes",
     3,
     {Live(Reaction::kWithdrawSelf), Live(Reaction::kWithdrawOther, 2), Live(),
      Live(Reaction::kFile, 4), Unfiled()},
     {{Push(1)}, {Push(2)}}},
    {"listener_runs_onwork_against_direct_run",
     3,
     {Live(Reaction::kOnWork), Pending()},
     {{Push(1)}, {OnWork()}}},
    {"listener_throws_during_pushes", 3, {Live(Reaction::kThrow), Live()}, {{Push(1)}, {Push(2)}}},
    {"push_read_request_file_on_three_threads",
     2,
     {Live(Reaction::kReadSwitch), Unfiled()},
     {{Push(1)}, {ReadSwitch(), Request()}, {File(1), OnWork()}}},
    {"host_pushes_inside_its_takeover_against_push",
     3,
     {Live(Reaction::kReadSwitch)},
     {{Push(1)}, {Push(3)}},
     HostPush{1, 2}},
    {"pushes_and_direct_run_whose_listener_pushes_on_three_threads",
     2,
     {Live(Reaction::kPush, 3), Live(Reaction::kReadSwitch)},
     {{Push(1)}, {Push(2)}, {OnWork()}}},
};

class ModuleScheduleTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(ModuleScheduleTest, KeepsItsInvariantsUnderEverySchedule) {
    const Scenario& scenario = GetParam();
    ExploreOptions options;
    options.nPreemptionBound = scenario.nPreemptionBound;
    if (const char* replay = std::getenv("ORVEL_SCHEDULE")) {
        const std::string wanted(replay);
        const std::string prefix = std::string(scenario.name) + ":";
        if (wanted.compare(0, prefix.size(), prefix) != 0) {
            GTEST_SKIP() << "ORVEL_SCHEDULE names another scenario";
        }
        options.bReplay = true;
        options.strReplay = wanted.substr(prefix.size());
    }
    CScheduleWorld& world = CScheduleWorld::Get();
    const ExploreResult result = CScheduleExplorer::Explore(
        options, [&] { return world.Setup(scenario); }, [&] { return world.Check(); },
        [&] { world.Teardown(); });
    std::printf("%s: %ld schedules\n", scenario.name, result.nSchedules);
    EXPECT_EQ("", result.strFault)
        << "after " << result.nSchedules << " schedules:\n"
        << result.strReport << "replay with ORVEL_SCHEDULE=" << scenario.name << ":"
        << result.strSchedule;
    EXPECT_TRUE(result.bComplete);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ModuleScheduleTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orvel_schedule
