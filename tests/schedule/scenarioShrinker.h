// CScenarioShrinker: makes a failing scenario and its schedule as small as it can while it
// fails the same way, in the manner of QuickCheck's and Hypothesis's shrinking.
//
// A failure is known by its key (FaultKey): the fault's kind, with the invariant's name
// for a broken one, the mutex's for one destroyed in use, and the object's kind
// for one freed in use. Shrinking the scenario tries,
// in turn, a scenario without one thread, without one listener (its filings and
// withdrawals gone, the later ones renumbered), without the host's script, with a
// transmitter that accepts every handler, with one listener reacting at its first call,
// without one action, with a restart made a stop or a start, and with a lower preemption
// bound; it
// keeps the first one that is not left out (CScenarioGenerator::LeftOut) and fails with
// the same key, and starts again, until none does. Shrinking the schedule then takes the
// first failing schedule at the lowest bound that fails, and the shortest prefix of its
// choice string whose replay fails the same way.
//
// Not thread-safe: it runs explorations, one at a time.

#ifndef ORVEL_TESTS_SCHEDULE_SCENARIO_SHRINKER_H_
#define ORVEL_TESTS_SCHEDULE_SCENARIO_SHRINKER_H_

#include <functional>
#include <string>

#include "scenario.h"
#include "scheduleExplorer.h"

namespace orvel_schedule {

// The failing scenario and schedule that shrinking ends with.
struct Shrunk {
    Scenario scenario;
    std::string strSchedule;
    ExploreResult result;   // of that schedule's replay
    int nExplorations = 0;  // spent on shrinking
};

class CScenarioShrinker {
public:
    // Explores a scenario (within its bound); replays one of its schedules.
    using ExploreFn = std::function<ExploreResult(const Scenario&)>;
    using ReplayFn = std::function<ExploreResult(const Scenario&, const std::string&)>;

    // "" when result found no fault, else the key of its fault.
    static std::string FaultKey(const ExploreResult& result);

    // Shrinks failing, whose exploration failed with key, within nMaxExplorations
    // explorations and replays.
    static Shrunk Shrink(const Scenario& failing, const std::string& key, const ExploreFn& explore,
                         const ReplayFn& replay, int nMaxExplorations);
};

}  // namespace orvel_schedule

#endif  // ORVEL_TESTS_SCHEDULE_SCENARIO_SHRINKER_H_
