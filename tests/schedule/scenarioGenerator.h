// CScenarioGenerator: scenarios for the control module's schedule tests made from the
// world's action alphabet rather than picked by hand: every scenario up to a size, and
// larger ones at random.
//
// The alphabet (scenario.h): a thread pushes, runs OnWork, files or withdraws a listener,
// reads a switch, sends a machine-information request, sets or waits for an event, stops,
// starts or restarts the module, takes or releases another module's registry reference.
// Listener L0 is live; L1 may be absent, live, pending or unfiled (then a filing somewhere
// files it), or live with L2 live, pending or unfiled. A listener's reaction, at its first
// call or its second, pushes, files, withdraws, runs OnWork, reads a switch, waits for an
// event, stops, starts, restarts or throws; a host script inside the online-configuration
// call or SetHttpsEnable of a push pushes, sets or waits for an event, withdraws, runs OnWork
// or throws; one at the start of the n-th call of the logger or the first CConfig getter
// sets or waits for an event or throws. The transmitter accepts every handler, or refuses
// the push handler or the machine-information handler of each module started after the
// setup's and frees it at once. Pushes are numbered in the order they appear (threads, then
// listeners, then the host's script).
//
// A scenario's size is its actions in all, plus one for each listener past the first, for
// each reaction at a later call and for a refusing transmitter. Enumerate makes each
// scenario once up to the order of its threads, smallest first. It leaves out the scenarios
// that break one of the rules of Rules(), each named: ill-formed ones, which break the
// host's own rules in a way the scenario alone shows (a wait for an event that no thread
// sets, a start while two modules are started, a filing of a listener filed already, an id
// withdrawn twice, a host script for a push that nobody delivers, a listener that waits for
// a thread which may wait for its run), and ones that add nothing (a set nobody waits for,
// steps after a throw, an unfiled listener never filed, a script for a call never made, a
// refusing transmitter with no start, a reaction at a call that no run makes). The rest of
// the host's rules depend on the schedule; the world tells them (scheduleWorld.h).
//
// Thread-safe: no state of its own.

#ifndef ORVEL_TESTS_SCHEDULE_SCENARIO_GENERATOR_H_
#define ORVEL_TESTS_SCHEDULE_SCENARIO_GENERATOR_H_

#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scenario.h"

namespace orvel_schedule {

struct GeneratorLimits {
    int nMaxThreads = 3;
    int nMaxThreadActions = 3;
    // A listener's reaction, a host script.
    int nMaxScriptSteps = 2;
    // Enumerate: the size, as GeneratorSize counts it.
    int nMaxSize = 3;
    // The preemption bound of each scenario larger than nUnboundedSize (negative for
    // none); those up to it are explored with no bound.
    int nPreemptionBound = -1;
    int nUnboundedSize = 0;
};

// A rule by which the generator leaves a scenario out.
struct GeneratorRule {
    std::string name;  // as LeftOut returns it
    bool bIllFormed;   // breaks the host's rules; else the scenario adds nothing
};

class CScenarioGenerator {
public:
    // Every scenario up to limits that is not left out, smallest first; counts the ones
    // left out by each rule's name into *pLeftOut when given.
    static std::vector<Scenario> Enumerate(const GeneratorLimits& limits,
                                           std::map<std::string, long>* pLeftOut = nullptr);

    // The rules of LeftOut, in the order they are tried.
    static std::vector<GeneratorRule> Rules();

    // A scenario at random, larger than limits.nMaxSize, with up to three threads of up to
    // four actions and scripts of up to three steps (the bound as limits says).
    static Scenario Sample(std::mt19937_64& random, const GeneratorLimits& limits);

    // "" when scenario is left out by none of Rules(), else the name of the first it
    // breaks. Checks listener arguments against scenario.listeners.
    static std::string LeftOut(const Scenario& scenario);

    // Scenario::Size() plus one for each listener past the first, for each listener that
    // reacts at a later call than its first, and for a refusing transmitter.
    static size_t GeneratorSize(const Scenario& scenario);

    // The scenario with its pushes numbered in the order they appear, and named by its
    // text (ScenarioText).
    static Scenario Numbered(const Scenario& scenario);
};

}  // namespace orvel_schedule

#endif  // ORVEL_TESTS_SCHEDULE_SCENARIO_GENERATOR_H_
