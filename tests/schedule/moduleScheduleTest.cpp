// The control module under every schedule of its locks and events: a table of scenarios of two or
// three threads, each run by the schedule explorer, which checks the invariants of
// CScheduleWorld after every schedule and prints how many schedules it ran.
//
// ORVEL_SCHEDULE=<scenario>:<choices> runs that one schedule of that scenario (the choice
// string as a report prints it) and skips the others.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "scheduleExplorer.h"
#include "scheduleWorld.h"

namespace orvel_schedule {
namespace {

Action Push(int push) { return Action{ActionKind::kPush, push}; }
Action OnWork() { return Action{ActionKind::kOnWork, 0}; }
Action File(int listener) { return Action{ActionKind::kFile, listener}; }
Action Withdraw(int listener) { return Action{ActionKind::kWithdraw, listener}; }
Action ReadSwitch() { return Action{ActionKind::kReadSwitch, 0}; }
Action Request() { return Action{ActionKind::kMachineInfo, 0}; }
Action Set(int event) { return Action{ActionKind::kSetEvent, event}; }
Action Wait(int event) { return Action{ActionKind::kWaitEvent, event}; }
Action Throw() { return Action{ActionKind::kThrow, 0}; }
Action Stop() { return Action{ActionKind::kStop, 0}; }
Action Start() { return Action{ActionKind::kStart, 0}; }
Action Restart() { return Action{ActionKind::kRestart, 0}; }

ListenerPlan Live(std::vector<Action> reaction = {}) {
    return ListenerPlan{Filed::kLive, std::move(reaction)};
}
ListenerPlan Pending() { return ListenerPlan{Filed::kPending, {}}; }
ListenerPlan Unfiled() { return ListenerPlan{Filed::kNot, {}}; }

// What the host does at the end of its SetOnlineClientConf, or its SetHttpsEnable, of push.
HostScript InTakeOver(int push, std::vector<Action> actions) {
    return HostScript{push, HostCall::kOnlineConf, std::move(actions)};
}
HostScript InHttpsSwitch(int push, std::vector<Action> actions) {
    return HostScript{push, HostCall::kHttps, std::move(actions)};
}

constexpr int kAll = -1;  // no preemption bound

// Small scenarios run every schedule; the larger ones those of at most three preemptions
// (the restarts four, those of three threads two), so that the whole table stays within
// seconds, and within the sanitizers' timeout.
const Scenario kScenarios[] = {
    {"push_against_push", 3, {Live(), Live({ReadSwitch()})}, {{Push(1)}, {Push(2)}}, {}},
    // A direct run whose listener pushes, against a push on another thread.
    {"direct_run_whose_listener_pushes_against_push",
     3,
     {Live({Push(2)})},
     {{OnWork()}, {Push(1)}},
     {}},
    {"listener_pushes_against_push", 3, {Live({Push(3)}), Live()}, {{Push(1)}, {Push(2)}}, {}},
    {"host_pushes_inside_its_takeover",
     kAll,
     {Live({ReadSwitch()})},
     {{Push(1)}, {ReadSwitch()}},
     {InTakeOver(1, {Push(2)})}},
    {"file_and_withdraw_live_during_push",
     kAll,
     {Live(), Unfiled()},
     {{Push(1)}, {File(1), Withdraw(0)}},
     {}},
    {"withdraw_pending_during_push", kAll, {Live(), Pending()}, {{Push(1)}, {Withdraw(1)}}, {}},
    // The listener reads a switch, so the withdrawal can fall inside its call.
    {"withdraw_running_listener", kAll, {Live({ReadSwitch()})}, {{Push(1)}, {Withdraw(0)}}, {}},
    {"listeners_withdraw_and_file_during_pushes",
     3,
     {Live({Withdraw(0)}), Live({Withdraw(2)}), Live(), Live({File(4)}), Unfiled()},
     {{Push(1)}, {Push(2)}},
     {}},
    {"listener_runs_onwork_against_direct_run",
     3,
     {Live({OnWork()}), Pending()},
     {{Push(1)}, {OnWork()}},
     {}},
    {"listener_throws_during_pushes", 3, {Live({Throw()}), Live()}, {{Push(1)}, {Push(2)}}, {}},
    {"push_read_request_file_on_three_threads",
     2,
     {Live({ReadSwitch()}), Unfiled()},
     {{Push(1)}, {ReadSwitch(), Request()}, {File(1), OnWork()}},
     {}},
    {"host_pushes_inside_its_takeover_against_push",
     3,
     {Live({ReadSwitch()})},
     {{Push(1)}, {Push(3)}},
     {InTakeOver(1, {Push(2)})}},
    {"pushes_and_direct_run_whose_listener_pushes_on_three_threads",
     2,
     {Live({Push(3)}), Live({ReadSwitch()})},
     {{Push(1)}, {Push(2)}, {OnWork()}},
     {}},
    // The host hands work to another thread from inside a host call and waits for it; that
    // thread pushes, or runs OnWork whose listener pushes. No module lock may be held
    // across the host call.
    {"host_hands_its_takeover_to_a_thread_that_pushes",
     kAll,
     {Live()},
     {{Push(1)}, {Wait(1), Push(2), Set(2)}},
     {InTakeOver(1, {Set(1), Wait(2)})}},
    {"host_hands_its_https_switch_to_a_thread_that_pushes",
     kAll,
     {Live()},
     {{Push(1)}, {Wait(1), Push(2), Set(2)}},
     {InHttpsSwitch(1, {Set(1), Wait(2)})}},
    {"host_hands_its_takeover_to_a_thread_whose_run_pushes",
     kAll,
     {Live({Push(2)})},
     {{Push(1)}, {Wait(1), OnWork(), Set(2)}},
     {InTakeOver(1, {Set(1), Wait(2)})}},
    // The withdrawal waits for the run on T1, whose listener pushes.
    {"host_withdraws_inside_its_takeover_against_a_run_whose_listener_pushes",
     3,
     {Live(), Live({Push(2)})},
     {{Push(1)}, {OnWork()}},
     {InTakeOver(1, {Withdraw(0)})}},
    // A host call that throws loses no push: the ones queued meanwhile are applied all
    // the same, and the exception leaves the handler.
    {"host_pushes_inside_its_takeover_then_throws",
     3,
     {Live({ReadSwitch()})},
     {{Push(1)}, {Push(4)}},
     {InTakeOver(1, {Push(2), Push(3), Throw()})}},
    {"queued_push_throws_in_its_takeover_with_a_push_after_it",
     3,
     {Live({ReadSwitch()})},
     {{Push(1)}, {ReadSwitch()}},
     {InTakeOver(1, {Push(2), Push(3)}), InTakeOver(2, {Throw()})}},
    {"queued_push_throws_in_its_https_switch_with_a_push_after_it",
     3,
     {Live({ReadSwitch()})},
     {{Push(1)}, {ReadSwitch()}},
     {InTakeOver(1, {Push(2), Push(3)}), InHttpsSwitch(2, {Throw()})}},
    // A module started while a stop's release waits for the end of a run keeps its
    // registry, and a push of the new module notifies the listeners.
    {"listener_restarts_the_module_against_a_push_of_the_new_one",
     4,
     {Live({Restart(), Set(1)})},
     {{Push(1)}, {Wait(1), Push(2)}},
     {}},
    // The listener waits for the start, so that it falls while the release is deferred.
    {"listener_stops_the_module_and_another_thread_starts_one",
     4,
     {Live({Stop(), Set(1), Wait(2)})},
     {{Push(1)}, {Wait(1), Start(), Set(2), Push(2)}},
     {}},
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
