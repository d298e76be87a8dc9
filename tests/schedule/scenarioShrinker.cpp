/*
 * Shrinks a failing scenario by greedy descent. Candidates builds copies that are each one change
 * simpler, Shrink explores them in order and moves to the first whose FaultKey equals the key it
 * was given, and the search restarts from there until a whole round yields nothing or the budget
 * is spent. The choice string is then cut to its shortest failing prefix by replay. The key is
 * parsed out of the report's text, so the wording of the explorer's faults and the markers in
 * FaultKey must change together.
 */
#include "scenarioShrinker.h"

#include <cstring>
#include <regex>
#include <vector>

#include "scenarioGenerator.h"

namespace orvel_schedule {

namespace {

// The scenario without listener index: its filings and withdrawals go, later listeners
// move down by one.
Scenario WithoutListener(const Scenario& scenario, size_t index) {
    Scenario smaller = scenario;
    smaller.listeners.erase(smaller.listeners.begin() + static_cast<long>(index));
    auto fix = [index](std::vector<Action>& actions) {
        std::vector<Action> kept;
        for (Action action : actions) {
            // Only filings and withdrawals are treated as holding a listener index in nArg; other
            // kinds keep theirs. With listener 1 removed, an action on 0 stays, one on 1 goes and
            // one on 2 becomes one on 1.
            if (action.kind == ActionKind::kFile || action.kind == ActionKind::kWithdraw) {
                if (action.nArg == static_cast<int>(index)) {
                    continue;
                }
                action.nArg -= action.nArg > static_cast<int>(index) ? 1 : 0;
            }
            kept.push_back(action);
        }
        actions = kept;
    };
    for (std::vector<Action>& actions : smaller.threads) {
        fix(actions);
    }
    for (ListenerPlan& plan : smaller.listeners) {
        fix(plan.reaction);
    }
    for (HostScript& script : smaller.host) {
        fix(script.actions);
    }
    return smaller;
}

// Every action list of the scenario, to change one action of it.
std::vector<std::vector<Action>*> ActionLists(Scenario& scenario) {
    // The pointers lead into the scenario passed in and hold while its vectors keep their size.
    // The order is threads, reactions, host scripts, so the same position names the same list in a
    // copy.
    std::vector<std::vector<Action>*> lists;
    for (std::vector<Action>& actions : scenario.threads) {
        lists.push_back(&actions);
    }
    for (ListenerPlan& plan : scenario.listeners) {
        lists.push_back(&plan.reaction);
    }
    for (HostScript& script : scenario.host) {
        lists.push_back(&script.actions);
    }
    return lists;
}

// The scenarios one step smaller than scenario, in the order they are tried.
std::vector<Scenario> Candidates(const Scenario& scenario) {
    std::vector<Scenario> candidates;
    // The last thread is never removed.
    for (size_t t = 0; scenario.threads.size() > 1 && t < scenario.threads.size(); ++t) {
        Scenario smaller = scenario;
        smaller.threads.erase(smaller.threads.begin() + static_cast<long>(t));
        candidates.push_back(smaller);
    }
    for (size_t l = scenario.listeners.size(); l-- > 0;) {
        candidates.push_back(WithoutListener(scenario, l));
    }
    if (!scenario.host.empty()) {
        Scenario smaller = scenario;
        smaller.host.clear();
        candidates.push_back(smaller);
    }
    if (scenario.transmitter.refused != Refused::kNone) {
        candidates.push_back(scenario.Refusing(Refused::kNone));
    }
    for (size_t l = 0; l < scenario.listeners.size(); ++l) {
        if (scenario.listeners[l].nReactAt > 1) {
            Scenario earlier = scenario;
            earlier.listeners[l].nReactAt = 1;
            candidates.push_back(earlier);
        }
    }
    // ActionLists needs a scenario it may change, so the lists are read from a copy that stays
    // unedited while each candidate is built from the original.
    Scenario copy = scenario;
    const std::vector<std::vector<Action>*> lists = ActionLists(copy);
    for (size_t list = 0; list < lists.size(); ++list) {
        for (size_t i = 0; i < lists[list]->size(); ++i) {
            Scenario smaller = scenario;
            std::vector<Action>& actions = *ActionLists(smaller)[list];
            actions.erase(actions.begin() + static_cast<long>(i));
            // A thread's only action is not removed here, since that would leave an empty thread;
            // removing whole threads is tried above.
            if (!smaller.threads.empty() && !actions.empty()) {
                candidates.push_back(smaller);
            } else if (list >= scenario.threads.size()) {
                candidates.push_back(smaller);  // an empty reaction or script is fine
            }
            // These two candidates have as many actions as before but one restart fewer. No
            // candidate adds a restart, so the search cannot go round in circles.
            if ((*lists[list])[i].kind == ActionKind::kRestart) {
                for (const Action simpler : {Stop(), Start()}) {
                    Scenario simplified = scenario;
                    (*ActionLists(simplified)[list])[i] = simpler;
                    candidates.push_back(simplified);
                }
            }
        }
    }
    // A host script left with nothing to do goes.
    for (Scenario& candidate : candidates) {
        std::vector<HostScript> kept;
        for (const HostScript& script : candidate.host) {
            if (!script.actions.empty()) {
                kept.push_back(script);
            }
        }
        candidate.host = kept;
    }
    // A bound of 2 offers 1 and then 0. A negative bound, which means none, offers nothing.
    for (int bound = scenario.nPreemptionBound - 1; bound >= 0; --bound) {
        candidates.push_back(scenario.WithBound(bound));
    }
    return candidates;
}

}  // namespace

std::string CScenarioShrinker::FaultKey(const ExploreResult& result) {
    if (result.strFault.empty()) {
        return "";
    }
    // A report repeats its fault's kind in front; without it, the searches below see the detail
    // alone.
    const std::string prefix = result.strFault + ": ";
    std::string detail = result.strReport.compare(0, prefix.size(), prefix) == 0
                             ? result.strReport.substr(prefix.size())
                             : result.strReport;
    // The text after the name's colon can differ from one schedule to another, so it stays out of
    // the key.
    if (result.strFault == "broken invariant") {
        return result.strFault + ": " + detail.substr(0, detail.find(':'));
    }
    // The mutex's name stands before " destroyed by" in one kind, and between " locks " (7
    // characters) and the line's end in the other. "T1 locks A" gives A, whichever thread it was.
    if (result.strFault == "mutex destroyed in use" ||
        result.strFault == "destroyed mutex locked") {
        const size_t end =
            detail.find(result.strFault == "mutex destroyed in use" ? " destroyed by" : "\n");
        const size_t begin =
            result.strFault == "destroyed mutex locked" ? detail.find(" locks ") + 7 : 0;
        return result.strFault + ": " + detail.substr(begin, end - begin);
    }
    if (result.strFault == "freed object in use") {
        // The object's kind, whichever module or registry it belonged to.
        const size_t end = detail.find(" (freed by");
        // A block that no scenario named is reported by its size, with no "(freed by" part, so all
        // such blocks share one key.
        if (end == std::string::npos) {
            return result.strFault + ": a freed block";
        }
        // The name starts after whichever marker ends last before " (freed by". "T1 locks A inside
        // M2's handler (freed by T0)" yields "M2's handler".
        size_t begin = 0;
        for (const char* marker : {" inside ", " read from ", " again "}) {
            const size_t at = detail.rfind(marker, end);
            if (at != std::string::npos && at + std::strlen(marker) > begin) {
                begin = at + std::strlen(marker);
            }
        }
        std::string name = detail.substr(begin, end - begin);
        // Drops a leading "M2's " or a trailing " R3", as these numbers may change when a smaller
        // scenario makes fewer objects.
        name = std::regex_replace(name, std::regex("^M[0-9]+'s | R[0-9]+$"), "");
        return result.strFault + ": " + name;
    }
    return result.strFault;
}

Shrunk CScenarioShrinker::Shrink(const Scenario& failing, const std::string& key,
                                 const ExploreFn& explore, const ReplayFn& replay,
                                 int nMaxExplorations) {
    Shrunk shrunk;
    shrunk.scenario = failing;
    // Once the budget is spent, this returns false without exploring, which ends the search with
    // the best scenario so far.
    auto fails = [&](const Scenario& candidate, ExploreResult& result) {
        if (shrunk.nExplorations >= nMaxExplorations) {
            return false;
        }
        ++shrunk.nExplorations;
        result = explore(candidate);
        return FaultKey(result) == key;
    };
    // Gives the schedule to shorten should no candidate fail.
    ++shrunk.nExplorations;
    ExploreResult result = explore(failing);
    bool bSmaller = true;
    while (bSmaller) {
        bSmaller = false;
        for (const Scenario& candidate : Candidates(shrunk.scenario)) {
            // Tested before exploring, so a scenario left out costs nothing from the budget.
            if (!CScenarioGenerator::LeftOut(candidate).empty()) {
                continue;
            }
            ExploreResult candidateResult;
            if (fails(candidate, candidateResult)) {
                shrunk.scenario = candidate;
                result = candidateResult;
                bSmaller = true;
                // The remaining candidates derive from the larger scenario, so the next round
                // builds new ones.
                break;
            }
        }
    }
    // The lowest bound is tried last among the candidates above, so the schedule found is
    // the first failing one at that bound; its shortest failing prefix is kept.
    shrunk.strSchedule = result.strSchedule;
    shrunk.result = result;
    // For "102" this tries "", "1" and "10"; the full string is kept already. Past a prefix's end
    // the replay picks the first alternative, and as lengths grow, the first failure is the
    // shortest.
    for (size_t length = 0; length < result.strSchedule.size(); ++length) {
        if (shrunk.nExplorations >= nMaxExplorations) {
            break;
        }
        ++shrunk.nExplorations;
        const std::string prefix = result.strSchedule.substr(0, length);
        const ExploreResult again = replay(shrunk.scenario, prefix);
        if (FaultKey(again) == key) {
            shrunk.strSchedule = prefix;
            // The replay's result replaces the exploration's, so that the report matches the
            // shortened schedule.
            shrunk.result = again;
            break;
        }
    }
    // Pushes numbered afresh, if the schedule still fails so.
    const Scenario numbered = CScenarioGenerator::Numbered(shrunk.scenario);
    ++shrunk.nExplorations;
    const ExploreResult again = replay(numbered, shrunk.strSchedule);
    // Only a replay with the same key lets the renumbered scenario in; otherwise the old numbers
    // stay and just the name is brought up to date.
    if (FaultKey(again) == key) {
        shrunk.scenario = numbered;
        shrunk.result = again;
    } else {
        shrunk.scenario.name = ScenarioText(shrunk.scenario);
    }
    return shrunk;
}

}  // namespace orvel_schedule
