// The control module under every schedule of its locks and events: a table of scenarios of two or
// three threads, each run by the schedule explorer, which checks the invariants of
// CScheduleWorld after every schedule and prints how many schedules it ran. The generated
// scenarios (generatedScheduleTest.cpp) print a failure they shrink as a row of this table.
//
// ORVEL_SCHEDULE=<scenario>:<choices> runs that one schedule of that scenario (the choice
// string as a report prints it) and skips the others.
//
// Two more tests: a scenario's text reads back as the same scenario, and the fake
// transmitter frees a handler inside its RemoveHandler, so that a use of it afterwards is a
// named fault, not a crash.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "confMsgHandlerMgr.h"
#include "control/orvelControlPrivate.h"
#include "fakeHost.h"
#include "peers/pushSequencePeer.h"
#include "quarantineHeap.h"
#include "scenario.h"
#include "scenarioGenerator.h"
#include "scheduleExplorer.h"
#include "scheduleWorld.h"

// Defined by the module in the explorer's build: no run in progress, no release owed.
void OrvelResetRegistryRuns();

namespace orvel_schedule {
namespace {

// Every row runs every schedule, but for the two rows of three threads of pushes: in full
// they take hundreds of thousands of schedules (half a minute of the test command on two
// CPUs, minutes under the sanitizers); they run those of at most two preemptions (6,653
// and 1,551 schedules under the bounded reduction), and the generated runs cover their
// smaller parts in full.
constexpr int kThreeThreadsOfPushes = 2;

const Scenario kScenarios[] = {
    Scenario::Named("push_against_push")
        .WithBound(kAll)
        .WithListeners({Live(), Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {Push(2)}}),
    // A direct run whose listener pushes, against a push on another thread.
    Scenario::Named("direct_run_whose_listener_pushes_against_push")
        .WithBound(kAll)
        .WithListeners({Live({Push(2)})})
        .WithThreads({{OnWork()}, {Push(1)}}),
    Scenario::Named("listener_pushes_against_push")
        .WithBound(kAll)
        .WithListeners({Live({Push(3)}), Live()})
        .WithThreads({{Push(1)}, {Push(2)}}),
    Scenario::Named("host_pushes_inside_its_online_conf_call")
        .WithBound(kAll)
        .WithListeners({Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {ReadSwitch()}})
        .WithHost({InOnlineConfCall(1, {Push(2)})}),
    Scenario::Named("file_and_withdraw_live_during_push")
        .WithBound(kAll)
        .WithListeners({Live(), Unfiled()})
        .WithThreads({{Push(1)}, {File(1), Withdraw(0)}}),
    Scenario::Named("withdraw_pending_during_push")
        .WithBound(kAll)
        .WithListeners({Live(), Pending()})
        .WithThreads({{Push(1)}, {Withdraw(1)}}),
    // The listener reads a switch, so the withdrawal can fall inside its call.
    Scenario::Named("withdraw_running_listener")
        .WithBound(kAll)
        .WithListeners({Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {Withdraw(0)}}),
    Scenario::Named("listeners_withdraw_and_file_during_pushes")
        .WithBound(kAll)
        .WithListeners(
            {Live({Withdraw(0)}), Live({Withdraw(2)}), Live(), Live({File(4)}), Unfiled()})
        .WithThreads({{Push(1)}, {Push(2)}}),
    Scenario::Named("listener_runs_onwork_against_direct_run")
        .WithBound(kAll)
        .WithListeners({Live({OnWork()}), Pending()})
        .WithThreads({{Push(1)}, {OnWork()}}),
    Scenario::Named("listener_throws_during_pushes")
        .WithBound(kAll)
        .WithListeners({Live({Throw()}), Live()})
        .WithThreads({{Push(1)}, {Push(2)}}),
    Scenario::Named("push_read_request_file_on_three_threads")
        .WithBound(kThreeThreadsOfPushes)
        .WithListeners({Live({ReadSwitch()}), Unfiled()})
        .WithThreads({{Push(1)}, {ReadSwitch(), Request()}, {File(1), OnWork()}}),
    Scenario::Named("host_pushes_inside_its_online_conf_call_against_push")
        .WithBound(kAll)
        .WithListeners({Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {Push(3)}})
        .WithHost({InOnlineConfCall(1, {Push(2)})}),
    Scenario::Named("pushes_and_direct_run_whose_listener_pushes_on_three_threads")
        .WithBound(kThreeThreadsOfPushes)
        .WithListeners({Live({Push(3)}), Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {Push(2)}, {OnWork()}}),
    // The host gives work to another thread from inside a host call and waits for it; that
    // thread pushes, or runs OnWork whose listener pushes. No module lock may be held
    // across the host call.
    Scenario::Named("host_online_conf_call_waits_for_a_thread_that_pushes")
        .WithBound(kAll)
        .WithListeners({Live()})
        .WithThreads({{Push(1)}, {Wait(1), Push(2), Set(2)}})
        .WithHost({InOnlineConfCall(1, {Set(1), Wait(2)})}),
    Scenario::Named("host_https_call_waits_for_a_thread_that_pushes")
        .WithBound(kAll)
        .WithListeners({Live()})
        .WithThreads({{Push(1)}, {Wait(1), Push(2), Set(2)}})
        .WithHost({InHttpsCall(1, {Set(1), Wait(2)})}),
    Scenario::Named("host_online_conf_call_waits_for_a_thread_whose_run_pushes")
        .WithBound(kAll)
        .WithListeners({Live({Push(2)})})
        .WithThreads({{Push(1)}, {Wait(1), OnWork(), Set(2)}})
        .WithHost({InOnlineConfCall(1, {Set(1), Wait(2)})}),
    // The withdrawal waits for the run on T1, whose listener pushes.
    Scenario::Named(
        "host_withdraws_inside_its_online_conf_call_against_a_run_whose_listener_pushes")
        .WithBound(kAll)
        .WithListeners({Live(), Live({Push(2)})})
        .WithThreads({{Push(1)}, {OnWork()}})
        .WithHost({InOnlineConfCall(1, {Withdraw(0)})}),
    // A host call that throws loses no push: the ones queued meanwhile are applied all
    // the same, and the exception leaves the handler.
    Scenario::Named("host_pushes_inside_its_online_conf_call_then_throws")
        .WithBound(kAll)
        .WithListeners({Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {Push(4)}})
        .WithHost({InOnlineConfCall(1, {Push(2), Push(3), Throw()})}),
    Scenario::Named("queued_push_throws_in_its_online_conf_call_with_a_push_after_it")
        .WithBound(kAll)
        .WithListeners({Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {ReadSwitch()}})
        .WithHost({InOnlineConfCall(1, {Push(2), Push(3)}), InOnlineConfCall(2, {Throw()})}),
    Scenario::Named("queued_push_throws_in_its_https_call_with_a_push_after_it")
        .WithBound(kAll)
        .WithListeners({Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {ReadSwitch()}})
        .WithHost({InOnlineConfCall(1, {Push(2), Push(3)}), InHttpsCall(2, {Throw()})}),
    // A module started while a stop's release waits for the end of a run keeps its
    // registry, and a push of the new module notifies the listeners.
    Scenario::Named("listener_restarts_the_module_against_a_push_of_the_new_one")
        .WithBound(kAll)
        .WithListeners({Live({Restart(), Set(1)})})
        .WithThreads({{Push(1)}, {Wait(1), Push(2)}}),
    // The listener waits for the start, so that it falls while the release is deferred.
    Scenario::Named("listener_stops_the_module_and_another_thread_starts_one")
        .WithBound(kAll)
        .WithListeners({Live({Stop(), Set(1), Wait(2)})})
        .WithThreads({{Push(1)}, {Wait(1), Start(), Set(2), Push(2)}}),
    // A run keeps its registry: the module that another thread started, taking over the
    // release of the stopped one, is stopped while the run still goes (its withdrawal is a
    // point inside the run), and a stop on another thread during a direct run.
    Scenario::Named("listener_stops_and_another_thread_starts_and_stops_one_during_the_run")
        .WithBound(kAll)
        .WithListeners({Live({Stop(), Withdraw(0)})})
        .WithThreads({{Push(1)}, {Start(), Stop()}}),
    Scenario::Named("stop_on_another_thread_during_a_direct_run")
        .WithBound(kAll)
        .WithListeners({Live({Withdraw(0)})})
        .WithThreads({{OnWork()}, {Stop()}}),
    // A listener of a direct run pushes; the run's thread applies the push after the run,
    // while another thread stops the module: the stop waits for the push's use of the store.
    Scenario::Named("stop_on_another_thread_while_a_direct_run_applies_its_listeners_push")
        .WithBound(kAll)
        .WithListeners({Live({Push(1)})})
        .WithThreads({{Stop()}, {OnWork()}}),
    // A listener's push is applied with no lock held: its online-configuration call waits
    // for a thread that withdraws a listener.
    Scenario::Named("online_conf_call_of_a_listener_push_waits_for_a_thread_that_withdraws")
        .WithBound(kAll)
        .WithListeners({Live({Push(2)}), Live()})
        .WithThreads({{Push(1)}, {Wait(1), Withdraw(1), Set(2)}})
        .WithHost({InOnlineConfCall(2, {Set(1), Wait(2)})}),
    // A second module instance starts while the first is started and takes a push; the
    // first stops meanwhile. The second instance holds a registry reference of its own.
    Scenario::Named("first_instance_stops_while_a_second_one_notifies_its_push")
        .WithBound(kAll)
        .WithListeners({Live()})
        .WithThreads({{Stop()}, {Start(), Push(1)}}),
    // The same with a restart: the push's notification counts its run before it looks the
    // registry up, so that a stop between the look and the run cannot free it.
    Scenario::Named("second_instance_notifies_its_push_while_the_first_restarts")
        .WithBound(kAll)
        .WithListeners({Live()})
        .WithThreads({{Start(), Push(1)}, {Restart()}}),
    // Two instances at once: a push to the first, in flight while the second starts and
    // takes one of its own; the newest push wins in the host, whichever instance took it.
    Scenario::Named("push_to_the_first_instance_against_a_second_ones_start_and_push")
        .WithBound(kAll)
        .WithListeners({Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {Start(), Push(2)}}),
    // The logger, StringToInt and the CConfig getters are the host's too: they may wait for
    // another thread that pushes, or block, with no lock of the module held, and a failure
    // of theirs leaves the delivery while the push that waits meanwhile is still applied.
    Scenario::Named("logger_waits_for_a_thread_that_pushes")
        .WithBound(kAll)
        .WithListeners({Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {Wait(1), Push(2), Set(2)}})
        .WithHost({InLogCall(1, {Set(1), Wait(2)})}),
    Scenario::Named("logger_throws_while_another_push_waits")
        .WithBound(kAll)
        .WithListeners({Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {Push(2)}})
        .WithHost({InLogCall(1, {Throw()})}),
    Scenario::Named("string_to_int_and_a_config_getter_block_against_each_other")
        .WithBound(kAll)
        .WithListeners({Live()})
        .WithThreads({{Push(1)}, {Request(), Push(2)}})
        .WithHost({InStringToIntCall(1, {Block()}), InConfigCall(1, {Block()})}),
    Scenario::Named("config_getter_waits_for_a_thread_whose_run_pushes")
        .WithBound(kAll)
        .WithListeners({Live({Push(2)})})
        .WithThreads({{Request()}, {Wait(1), Push(1), Set(2)}})
        .WithHost({InConfigCall(1, {Set(1), Wait(2)})}),
    Scenario::Named("config_getter_throws_and_the_next_request_is_answered")
        .WithBound(kAll)
        .WithListeners({Live()})
        .WithThreads({{Request(), Request()}, {Push(1)}})
        .WithHost({InConfigCall(1, {Throw()})}),
    // Three listeners: the first withdraws the third while two pushes overlap.
    Scenario::Named("three_listeners_one_withdraws_another_during_pushes")
        .WithBound(kAll)
        .WithListeners({Live({Withdraw(2)}), Live(), Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {Push(2)}}),
    // A listener restarts the module at its second call, while the other thread pushes.
    Scenario::Named("listener_restarts_the_module_at_its_second_call")
        .WithBound(kAll)
        .WithListeners({Live({Restart()}).AtCall(2), Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {Push(2)}}),
    // A listener waits, holding the run, for a thread that reads a switch and asks for
    // the machine information, neither of which waits for a run.
    Scenario::Named("listener_waits_for_a_thread_that_reads_and_requests")
        .WithBound(kAll)
        .WithListeners({Live({Wait(1)}), Live()})
        .WithThreads({{Push(1)}, {ReadSwitch(), Request(), Set(1)}}),
    // The transmitter refuses a second instance's push handler and frees it at once: the
    // instance's start fails, and its stop hands the transmitter a handler it has freed,
    // which it never follows. The pushes keep reaching the first instance.
    Scenario::Named("second_instance_refused_its_push_handler_while_the_first_takes_pushes")
        .WithBound(kAll)
        .WithListeners({Live({ReadSwitch()})})
        .WithThreads({{Push(1)}, {Start(), Push(2), Stop()}})
        .Refusing(Refused::kPushHandler),
    // A restart whose machine-information handler is refused (and freed at its
    // RemoveHandler): no handler at all, so a request and a push after it reach nobody; the
    // start's failure log throws.
    Scenario::Named("restart_refused_its_request_handler_and_its_failure_log_throws")
        .WithBound(kAll)
        .WithListeners({Live()})
        .WithThreads({{Restart(), Request()}, {Push(1)}})
        .WithHost({InLogCall(1, {Throw()})})
        .Refusing(Refused::kRequestHandler, false),
    // Push 3 waits for the first instance while push 1 applies; a listener starts a second
    // instance and pushes to it. Each instance's newest push reaches its store.
    Scenario::Named("a_second_instances_push_waits_beside_the_first_ones")
        .WithBound(kAll)
        .WithListeners({Live({Start(), Push(2)})})
        .WithThreads({{Push(1)}})
        .WithHost({InOnlineConfCall(1, {Push(3)})}),
};

class ModuleScheduleTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(ModuleScheduleTest, KeepsItsInvariantsUnderEverySchedule) {
    const Scenario& scenario = GetParam();
    ExploreResult result;
    if (const char* replay = std::getenv("ORVEL_SCHEDULE")) {
        const std::string wanted(replay);
        const size_t colon = wanted.rfind(':');
        if (colon == std::string::npos || wanted.substr(0, colon) != scenario.name) {
            GTEST_SKIP() << "ORVEL_SCHEDULE names another scenario";
        }
        result = CScheduleWorld::Replay(scenario, wanted.substr(colon + 1));
    } else {
        result = CScheduleWorld::Explore(scenario, ExploreOptions().nMaxSchedules);
    }
    std::printf("%s: %ld schedules, %ld discarded\n", scenario.name.c_str(), result.nSchedules,
                result.nDiscarded);
    EXPECT_EQ("", result.strFault)
        << "after " << result.nSchedules << " schedules:\n"
        << result.strReport << "replay with ORVEL_SCHEDULE=" << scenario.name << ":"
        << result.strSchedule;
    EXPECT_TRUE(result.bComplete);
    EXPECT_LT(result.nDiscarded, result.nSchedules);  // a table scenario is well-formed
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ModuleScheduleTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return info.param.name;
                         });

// Every part of a scenario survives its text: the table's rows and every generated
// scenario up to size 3 read back to the same text; a text outside the form is refused.
TEST(ScenarioTextTest, ReadsBackWhatItWrites) {
    std::vector<Scenario> scenarios(std::begin(kScenarios), std::end(kScenarios));
    const std::vector<Scenario> generated = CScenarioGenerator::Enumerate(GeneratorLimits());
    scenarios.insert(scenarios.end(), generated.begin(), generated.end());
    for (const Scenario& scenario : scenarios) {
        const std::string text = ScenarioText(scenario);
        Scenario parsed;
        ASSERT_TRUE(ParseScenario(text, parsed)) << text;
        EXPECT_EQ(text, ScenarioText(parsed));
    }
    const char* const kRefused[] = {
        "T:push1;L:live@0:stop;B:all",     // no call 0
        "T:push1;H:prelog1:throw;B:all",   // only a push's calls have a "before the effect"
        "T:start;R:push:maybe;B:all",      // freed or kept
        "T:start;R:none:kept;B:all",       // no section for an accepting transmitter
        "T:request;H:config:throw;B:all",  // the call's number
    };
    for (const char* text : kRefused) {
        SCOPED_TRACE(text);
        Scenario parsed;
        EXPECT_FALSE(ParseScenario(text, parsed));
    }
}

// A transmitter's call of a handler it has freed, which the test below shows the explorer
// naming: UBSan's check of the object's dynamic type would stop the call first.
__attribute__((no_sanitize("vptr"))) void DeliverToFreed(IProtocolHandler* pHandler,
                                                         const std::string& body) {
    pHandler->handler(body);
}

// A transmitter that delivers to a handler after its RemoveHandler returned (outside the
// host's contract, so the world never does it): the fake has freed the handler there, and
// the explorer names the freed handler that the delivery goes on in.
TEST(FakeTransmitterScheduleTest, AHandlerUsedAfterItsRemovalIsANamedFreedObject) {
#if defined(ORVEL_HEAP_KEPT_ORDINARY)
    GTEST_SKIP() << "the ordinary heap keeps no freed block";
#endif
    std::unique_ptr<COrvelControlPrivate> control;
    IProtocolHandler* pHandler = nullptr;
    const auto setup = [&] {
        orvel_test::CFakeHost::Get().Reset();
        orvel_test::ResetRegistrySingleton();
        CPushSequencePeer::Reset();
        OrvelResetRegistryRuns();
        control = std::make_unique<COrvelControlPrivate>();
        control->Init("orvel-schedule");
        pHandler = orvel_test::CFakeHost::Get().Handlers().at("T_MSG_PUSH_CLIENT_CONF");
        CScheduleExplorer::NameObject(pHandler, "the push handler");
        return ThreadBodies{[&] { control->UnInit(); },
                            [&] { DeliverToFreed(pHandler, R"({"client_conf":{"push":"1"}})"); }};
    };
    const auto teardown = [&] {
        control.reset();
        orvel_test::ResetRegistrySingleton();
        orvel_test::CFakeHost::Get().Reset();
    };
    const ExploreResult result = CScheduleExplorer::Explore(
        ExploreOptions(), setup, [] { return std::string(); }, teardown);
    EXPECT_EQ("freed object in use", result.strFault) << result.strReport;
    EXPECT_NE(std::string::npos, result.strReport.find("the push handler (freed by T0)"))
        << result.strReport;
}

}  // namespace
}  // namespace orvel_schedule
