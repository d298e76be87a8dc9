#include "scenarioGenerator.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <map>

namespace orvel_schedule {

namespace {

enum class Place { kThread, kListener, kHost };

// What may stand at place; push numbers and event numbers are filled in later (events:
// nEvents of them).
std::vector<Action> Alphabet(Place place, size_t nListeners, bool bUnfiled, int nEvents) {
    std::vector<Action> alphabet{Push(0)};
    auto listeners = [&](bool bFile) {
        for (size_t i = 0; i < nListeners; ++i) {
            alphabet.push_back(Withdraw(static_cast<int>(i)));
        }
        if (bFile && bUnfiled) {
            alphabet.push_back(File(static_cast<int>(nListeners) - 1));
        }
    };
    auto events = [&](bool bSet, bool bWait) {
        for (int e = 1; e <= nEvents; ++e) {
            if (bSet) {
                alphabet.push_back(Set(e));
            }
            if (bWait) {
                alphabet.push_back(Wait(e));
            }
        }
    };
    switch (place) {
        case Place::kThread:
            alphabet.push_back(OnWork());
            listeners(true);
            alphabet.push_back(ReadSwitch());
            alphabet.push_back(Request());
            events(true, true);
            alphabet.push_back(Stop());
            alphabet.push_back(Start());
            alphabet.push_back(Restart());
            alphabet.push_back(Acquire());
            alphabet.push_back(Release());
            break;
        case Place::kListener:
            alphabet.push_back(OnWork());
            listeners(true);
            alphabet.push_back(ReadSwitch());
            events(false, true);
            alphabet.push_back(Stop());
            alphabet.push_back(Start());
            alphabet.push_back(Restart());
            alphabet.push_back(Throw());
            break;
        case Place::kHost:
            alphabet.push_back(OnWork());
            listeners(false);
            events(true, true);
            alphabet.push_back(Throw());
            break;
    }
    return alphabet;
}

// What a script at the start of a call of the logger or a CConfig getter may do: set or wait
// for an event, or throw. A blocking step is left out: it depends only on other blocking
// steps, so under the reduction it adds no outcome. StringToInt's calls come right before
// the logger's in the same step of a push, with nothing of the module between them, so
// their scripts would be the logger's.
std::vector<Action> CallAlphabet(int nEvents) {
    std::vector<Action> alphabet;
    for (int e = 1; e <= nEvents; ++e) {
        alphabet.push_back(Set(e));
        alphabet.push_back(Wait(e));
    }
    alphabet.push_back(Throw());
    return alphabet;
}

// Calls visit with each sequence of exactly n actions over alphabet.
void ForEachSequence(const std::vector<Action>& alphabet, int n,
                     const std::function<void(const std::vector<Action>&)>& visit) {
    std::vector<size_t> digits(static_cast<size_t>(n), 0);
    std::vector<Action> sequence(static_cast<size_t>(n), alphabet.front());
    for (;;) {
        for (size_t i = 0; i < digits.size(); ++i) {
            sequence[i] = alphabet[digits[i]];
        }
        visit(sequence);
        size_t i = 0;
        while (i < digits.size() && ++digits[i] == alphabet.size()) {
            digits[i++] = 0;
        }
        if (i == digits.size()) {
            return;
        }
    }
}

// Every action of the scenario with where it stands: threads, listeners, host scripts.
struct Site {
    Place place;
    size_t nOwner;  // thread, listener or script
    const Action* pAction;
};

std::vector<Site> Sites(const Scenario& scenario) {
    std::vector<Site> sites;
    for (size_t t = 0; t < scenario.threads.size(); ++t) {
        for (const Action& action : scenario.threads[t]) {
            sites.push_back(Site{Place::kThread, t, &action});
        }
    }
    for (size_t l = 0; l < scenario.listeners.size(); ++l) {
        for (const Action& action : scenario.listeners[l].reaction) {
            sites.push_back(Site{Place::kListener, l, &action});
        }
    }
    for (size_t h = 0; h < scenario.host.size(); ++h) {
        for (const Action& action : scenario.host[h].actions) {
            sites.push_back(Site{Place::kHost, h, &action});
        }
    }
    return sites;
}

// Numbers the pushes 1, 2, ... in the order they appear; a host script's push names the
// push at that place among those of the threads and listeners.
void NumberInOrder(Scenario& scenario) {
    int next = 0;
    for (std::vector<Action>& actions : scenario.threads) {
        for (Action& action : actions) {
            action.nArg = action.kind == ActionKind::kPush ? ++next : action.nArg;
        }
    }
    for (ListenerPlan& plan : scenario.listeners) {
        for (Action& action : plan.reaction) {
            action.nArg = action.kind == ActionKind::kPush ? ++next : action.nArg;
        }
    }
    for (HostScript& script : scenario.host) {
        for (Action& action : script.actions) {
            action.nArg = action.kind == ActionKind::kPush ? ++next : action.nArg;
        }
    }
}

int CountPushes(const std::vector<Action>& actions) {
    int count = 0;
    for (const Action& action : actions) {
        count += action.kind == ActionKind::kPush ? 1 : 0;
    }
    return count;
}

// The lengths of the scenario's parts: threads (each at least one action), the listeners'
// reactions and the host script (none, or its steps).
struct Shape {
    std::vector<int> threads;
    std::vector<int> reactions;
    int nHost = 0;
};

void ForEachShape(const GeneratorLimits& limits, size_t nListeners, int budget,
                  const std::function<void(const Shape&)>& visit) {
    Shape shape;
    shape.reactions.assign(nListeners, 0);
    // Threads first, each at most as long as the one before (their order does not matter).
    std::function<void(int, int)> threads;
    std::function<void(size_t, int)> reactions;
    std::function<void(int)> host = [&](int left) {
        for (int steps = 0; steps <= std::min(left, limits.nMaxScriptSteps); ++steps) {
            shape.nHost = steps;
            visit(shape);
        }
    };
    reactions = [&](size_t listener, int left) {
        if (listener == nListeners) {
            host(left);
            return;
        }
        for (int steps = 0; steps <= std::min(left, limits.nMaxScriptSteps); ++steps) {
            shape.reactions[listener] = steps;
            reactions(listener + 1, left - steps);
        }
    };
    threads = [&](int longest, int left) {
        if (!shape.threads.empty()) {
            reactions(0, left);
        }
        if (static_cast<int>(shape.threads.size()) == limits.nMaxThreads) {
            return;
        }
        for (int length = 1; length <= std::min(longest, left); ++length) {
            shape.threads.push_back(length);
            threads(length, left - length);
            shape.threads.pop_back();
        }
    };
    threads(limits.nMaxThreadActions, budget);
}

// Calls visit with scenario given each script of steps actions at the start of a call of
// the logger (the n-th, for each n up to the pushes and starts that may log) or of the
// first CConfig getter (when a machine-information request asks).
void ForEachCallScript(Scenario& scenario, int steps, const std::vector<Action>& alphabet,
                       const std::function<void(const Scenario&)>& visit) {
    int logs = 0;
    int requests = 0;
    for (const Site& site : Sites(scenario)) {
        const ActionKind kind = site.pAction->kind;
        logs +=
            kind == ActionKind::kPush || kind == ActionKind::kStart || kind == ActionKind::kRestart
                ? 1
                : 0;
        requests += kind == ActionKind::kMachineInfo ? 1 : 0;
    }
    ForEachSequence(alphabet, steps, [&](const std::vector<Action>& actions) {
        for (int n = 1; n <= logs; ++n) {
            scenario.host.assign(1, InLogCall(n, actions));
            visit(scenario);
        }
        if (requests > 0) {
            scenario.host.assign(1, InConfigCall(1, actions));
            visit(scenario);
        }
    });
}

// Every scenario of one shape; threads of equal length come in non-increasing order.
void ForEachScenarioOf(const Shape& shape, const std::vector<ListenerPlan>& listeners, int nEvents,
                       const std::function<void(const Scenario&)>& visit) {
    const bool bUnfiled = listeners.back().filed == Filed::kNot;
    const std::vector<Action> threadAlphabet =
        Alphabet(Place::kThread, listeners.size(), bUnfiled, nEvents);
    const std::vector<Action> listenerAlphabet =
        Alphabet(Place::kListener, listeners.size(), bUnfiled, nEvents);
    const std::vector<Action> hostAlphabet =
        Alphabet(Place::kHost, listeners.size(), bUnfiled, nEvents);
    Scenario scenario;
    scenario.listeners = listeners;
    scenario.threads.resize(shape.threads.size());
    std::function<void(size_t)> thread;
    std::function<void(size_t)> reaction;
    std::function<void()> host = [&] {
        scenario.host.clear();
        if (shape.nHost == 0) {
            visit(scenario);
            return;
        }
        int pushes = 0;
        for (const std::vector<Action>& actions : scenario.threads) {
            pushes += CountPushes(actions);
        }
        for (const ListenerPlan& plan : scenario.listeners) {
            pushes += CountPushes(plan.reaction);
        }
        ForEachSequence(hostAlphabet, shape.nHost, [&](const std::vector<Action>& actions) {
            for (int push = 1; push <= pushes; ++push) {
                for (const HostCall call : {HostCall::kOnlineConf, HostCall::kHttps}) {
                    for (const bool bBefore : {false, true}) {
                        scenario.host.assign(1, HostScript{push, call, actions, bBefore});
                        visit(scenario);
                    }
                }
            }
        });
        ForEachCallScript(scenario, shape.nHost, CallAlphabet(nEvents), visit);
        scenario.host.clear();
    };
    reaction = [&](size_t listener) {
        if (listener == listeners.size()) {
            host();
            return;
        }
        const int steps = shape.reactions[listener];
        if (steps == 0) {
            scenario.listeners[listener].reaction.clear();
            reaction(listener + 1);
            return;
        }
        ForEachSequence(listenerAlphabet, steps, [&](const std::vector<Action>& actions) {
            scenario.listeners[listener].reaction = actions;
            reaction(listener + 1);
        });
    };
    thread = [&](size_t t) {
        if (t == shape.threads.size()) {
            reaction(0);
            return;
        }
        ForEachSequence(threadAlphabet, shape.threads[t], [&](const std::vector<Action>& actions) {
            if (t > 0 && shape.threads[t] == shape.threads[t - 1] &&
                scenario.threads[t - 1] < actions) {
                return;  // the same scenario with its threads the other way round
            }
            scenario.threads[t] = actions;
            thread(t + 1);
        });
    };
    thread(0);
}

// L0 live alone, or with L1 live, pending or unfiled, or with L1 live and L2 live, pending
// or unfiled.
constexpr int kListenerSets = 7;

std::vector<ListenerPlan> ListenerSet(int variant) {
    switch (variant) {
        case 0:
            return {Live()};
        case 1:
            return {Live(), Live()};
        case 2:
            return {Live(), Pending()};
        case 3:
            return {Live(), Unfiled()};
        case 4:
            return {Live(), Live(), Live()};
        case 5:
            return {Live(), Live(), Pending()};
        default:
            return {Live(), Live(), Unfiled()};
    }
}

// The transmitters a scenario is tried with: accepting every handler, or refusing the
// push handler or the machine-information handler of a module started later and freeing it
// at once.
const Transmitter kTransmitters[] = {
    Transmitter{},
    Transmitter{Refused::kPushHandler, true},
    Transmitter{Refused::kRequestHandler, true},
};

// Calls visit with scenario and with each variant of it whose listeners with a reaction
// react at their second call instead of their first, some or all of them, as long as its
// size (each such listener one more) is at most nMaxSize.
void ForEachReactionCall(const Scenario& scenario, int nMaxSize,
                         const std::function<void(const Scenario&)>& visit) {
    std::vector<size_t> reacting;
    for (size_t l = 0; l < scenario.listeners.size(); ++l) {
        if (!scenario.listeners[l].reaction.empty()) {
            reacting.push_back(l);
        }
    }
    for (size_t mask = 0; mask < (size_t{1} << reacting.size()); ++mask) {
        Scenario variant = scenario;
        for (size_t i = 0; i < reacting.size(); ++i) {
            variant.listeners[reacting[i]].nReactAt = (mask >> i) & 1U ? 2 : 1;
        }
        if (CScenarioGenerator::GeneratorSize(variant) <= static_cast<size_t>(nMaxSize)) {
            visit(variant);
        }
    }
}

}  // namespace

size_t CScenarioGenerator::GeneratorSize(const Scenario& scenario) {
    const auto later = std::count_if(scenario.listeners.begin(), scenario.listeners.end(),
                                     [](const ListenerPlan& plan) { return plan.nReactAt > 1; });
    return scenario.Size() + (scenario.listeners.empty() ? 0 : scenario.listeners.size() - 1) +
           (scenario.transmitter.refused == Refused::kNone ? 0 : 1) + static_cast<size_t>(later);
}

namespace {

// What the rules look at, gathered once per scenario.
struct Facts {
    const Scenario& scenario;
    std::vector<Site> sites;
    std::map<int, int> files;        // listener: its filings
    std::map<int, int> withdrawals;  // listener: its withdrawals
    std::map<int, int> delivered;    // push: the threads and listeners that deliver it
    int nStarts = 0;
    int nStops = 0;
    int nRestarts = 0;
    int nPushes = 0;    // anywhere, the host's included
    int nRuns = 0;      // pushes and OnWorks anywhere: each may call the listeners
    int nRequests = 0;  // machine-information requests
};

Facts Gather(const Scenario& scenario) {
    Facts facts{scenario, Sites(scenario), {}, {}, {}};
    for (const Site& site : facts.sites) {
        const Action& action = *site.pAction;
        if (action.kind == ActionKind::kFile) {
            ++facts.files[action.nArg];
        }
        if (action.kind == ActionKind::kWithdraw) {
            ++facts.withdrawals[action.nArg];
        }
        facts.nStarts += action.kind == ActionKind::kStart ? 1 : 0;
        facts.nStops += action.kind == ActionKind::kStop ? 1 : 0;
        facts.nRestarts += action.kind == ActionKind::kRestart ? 1 : 0;
        facts.nPushes += action.kind == ActionKind::kPush ? 1 : 0;
        facts.nRuns +=
            action.kind == ActionKind::kPush || action.kind == ActionKind::kOnWork ? 1 : 0;
        facts.nRequests += action.kind == ActionKind::kMachineInfo ? 1 : 0;
        if (action.kind == ActionKind::kPush && site.place != Place::kHost) {
            ++facts.delivered[action.nArg];
        }
    }
    return facts;
}

bool NamesAMissingListener(const Facts& facts) {
    for (const Site& site : facts.sites) {
        const Action& action = *site.pAction;
        if ((action.kind == ActionKind::kFile || action.kind == ActionKind::kWithdraw) &&
            (action.nArg < 0 ||
             static_cast<size_t>(action.nArg) >= facts.scenario.listeners.size())) {
            return true;
        }
    }
    return false;
}

bool FilesAFiledListener(const Facts& facts) {
    for (const auto& entry : facts.files) {
        if (entry.second > 1 ||
            (entry.second == 1 &&
             facts.scenario.listeners[static_cast<size_t>(entry.first)].filed != Filed::kNot)) {
            return true;
        }
    }
    return false;
}

bool WithdrawsTwice(const Facts& facts) {
    for (const auto& entry : facts.withdrawals) {
        if (entry.second > 1) {
            return true;
        }
    }
    return false;
}

// A wait with no set that can reach it (bWaits), or a set with no wait for it: a thread's
// wait needs another thread's or the host's set, a listener's or the host's a thread's.
bool HasUnpairedEvent(const Facts& facts, bool bWaits) {
    for (const Site& site : facts.sites) {
        const Action& action = *site.pAction;
        if (action.kind != (bWaits ? ActionKind::kWaitEvent : ActionKind::kSetEvent)) {
            continue;
        }
        bool bPartner = false;
        for (const Site& other : facts.sites) {
            const Action& partner = *other.pAction;
            if (partner.nArg != action.nArg ||
                partner.kind != (bWaits ? ActionKind::kSetEvent : ActionKind::kWaitEvent)) {
                continue;
            }
            if (!bWaits) {
                bPartner = true;
            } else if (site.place == Place::kThread) {
                bPartner = bPartner || other.place == Place::kHost ||
                           (other.place == Place::kThread && other.nOwner != site.nOwner);
            } else {
                bPartner = bPartner || other.place == Place::kThread;
            }
        }
        if (!bPartner) {
            return true;
        }
    }
    return false;
}

bool WaitsUnset(const Facts& facts) { return HasUnpairedEvent(facts, true); }
bool SetsUnawaited(const Facts& facts) { return HasUnpairedEvent(facts, false); }

// The module of the setup and one more may be started at once: a third is ill-formed.
bool StartsAThirdModule(const Facts& facts) { return facts.nStarts > facts.nStops + 1; }

bool LeavesAListenerUnfiled(const Facts& facts) {
    for (size_t l = 0; l < facts.scenario.listeners.size(); ++l) {
        if (facts.scenario.listeners[l].filed == Filed::kNot &&
            facts.files.count(static_cast<int>(l)) == 0) {
            return true;
        }
    }
    return false;
}

bool ActsAfterAThrow(const Facts& facts) {
    auto throwsBeforeTheEnd = [](const std::vector<Action>& actions) {
        for (size_t i = 0; i + 1 < actions.size(); ++i) {
            if (actions[i].kind == ActionKind::kThrow) {
                return true;
            }
        }
        return false;
    };
    for (const ListenerPlan& plan : facts.scenario.listeners) {
        if (throwsBeforeTheEnd(plan.reaction)) {
            return true;
        }
    }
    for (const HostScript& script : facts.scenario.host) {
        if (throwsBeforeTheEnd(script.actions)) {
            return true;
        }
    }
    return false;
}

// A thread's release with no acquire of its own before it: it holds nothing to release.
bool ReleasesUnheld(const Facts& facts) {
    for (const std::vector<Action>& actions : facts.scenario.threads) {
        int held = 0;
        for (const Action& action : actions) {
            held += action.kind == ActionKind::kAcquire ? 1 : 0;
            if (action.kind == ActionKind::kRelease && held-- == 0) {
                return true;
            }
        }
    }
    return false;
}

bool ScriptsAnUndeliveredPush(const Facts& facts) {
    for (const HostScript& script : facts.scenario.host) {
        if (IsPushCall(script.call) && facts.delivered.count(script.nPush) == 0) {
            return true;
        }
    }
    return false;
}

// A script for a call of the logger, StringToInt or a CConfig getter past the most that the
// scenario makes: one log line and one StringToInt for each push applied, a failure log for
// each start that a refusing transmitter fails, five getters for each request.
bool ScriptsACallNeverMade(const Facts& facts) {
    const bool bRefusing = facts.scenario.transmitter.refused != Refused::kNone;
    const int starts = bRefusing ? facts.nStarts + facts.nRestarts : 0;
    for (const HostScript& script : facts.scenario.host) {
        const int most = script.call == HostCall::kLog           ? facts.nPushes + starts
                         : script.call == HostCall::kStringToInt ? facts.nPushes
                         : script.call == HostCall::kConfig      ? 5 * facts.nRequests
                                                                 : INT_MAX;
        if (script.nPush < 1 || script.nPush > most) {
            return true;
        }
    }
    return false;
}

// Whether some thread sets event with nothing before it on that thread that may wait for a
// run: no push, withdrawal or OnWork, and each wait only for an event set so in turn.
// Events in visiting are being looked at already (a cycle sets nothing).
bool SetWithoutARun(const Facts& facts, int event, std::vector<int>& visiting) {
    if (std::find(visiting.begin(), visiting.end(), event) != visiting.end()) {
        return false;
    }
    visiting.push_back(event);
    bool bFree = false;
    for (const std::vector<Action>& actions : facts.scenario.threads) {
        for (const Action& action : actions) {
            if (action.kind == ActionKind::kSetEvent && action.nArg == event) {
                bFree = true;
                break;
            }
            if (action.kind == ActionKind::kPush || action.kind == ActionKind::kWithdraw ||
                action.kind == ActionKind::kOnWork ||
                (action.kind == ActionKind::kWaitEvent &&
                 !SetWithoutARun(facts, action.nArg, visiting))) {
                break;
            }
        }
        if (bFree) {
            break;
        }
    }
    visiting.pop_back();
    return bFree;
}

// A listener's wait for an event that no thread sets before a push, a withdrawal or an
// OnWork of its own, or before a wait for an event that only such threads set: the
// listener holds the run, which that thread may wait for, so it must not wait for that
// thread (the listeners' rule).
bool ListenerWaitsForARunsThread(const Facts& facts) {
    for (const Site& site : facts.sites) {
        std::vector<int> visiting;
        if (site.place == Place::kListener && site.pAction->kind == ActionKind::kWaitEvent &&
            !SetWithoutARun(facts, site.pAction->nArg, visiting)) {
            return true;
        }
    }
    return false;
}

bool RefusesWithNoStart(const Facts& facts) {
    return facts.scenario.transmitter.refused != Refused::kNone &&
           facts.nStarts + facts.nRestarts == 0;
}

// A reaction at a call past the runs that the scenario makes, or a later one of switch
// reads alone, which come at every call anyway.
bool ReactsAtACallNeverMade(const Facts& facts) {
    for (const ListenerPlan& plan : facts.scenario.listeners) {
        const bool bReadsOnly = std::all_of(
            plan.reaction.begin(), plan.reaction.end(),
            [](const Action& action) { return action.kind == ActionKind::kReadSwitch; });
        if (plan.nReactAt > 1 && (bReadsOnly || plan.nReactAt > facts.nRuns)) {
            return true;
        }
    }
    return false;
}

struct LeftOutRule {
    GeneratorRule rule;
    bool (*breaks)(const Facts&);
};

// In the order they are tried; the first one broken names the scenario's.
const LeftOutRule kRules[] = {
    {{"a listener that the scenario does not have", true}, NamesAMissingListener},
    {{"a filing of a listener filed already", true}, FilesAFiledListener},
    {{"a second withdrawal of a listener", true}, WithdrawsTwice},
    {{"a wait for an event that nobody sets", true}, WaitsUnset},
    {{"more starts than stops and a second module", true}, StartsAThirdModule},
    {{"a host script for a push that nobody delivers", true}, ScriptsAnUndeliveredPush},
    {{"a listener waiting for a thread that pushes, withdraws or runs OnWork before its set", true},
     ListenerWaitsForARunsThread},
    {{"a set nobody waits for", false}, SetsUnawaited},
    {{"an unfiled listener never filed", false}, LeavesAListenerUnfiled},
    {{"steps after a throw", false}, ActsAfterAThrow},
    {{"a release with no acquire before it on its thread", false}, ReleasesUnheld},
    {{"a host script for a call of the logger or a getter that no step makes", false},
     ScriptsACallNeverMade},
    {{"a refusing transmitter and no start", false}, RefusesWithNoStart},
    {{"a reaction at a later call than the scenario's runs make", false}, ReactsAtACallNeverMade},
};

}  // namespace

std::vector<GeneratorRule> CScenarioGenerator::Rules() {
    std::vector<GeneratorRule> rules;
    for (const LeftOutRule& entry : kRules) {
        rules.push_back(entry.rule);
    }
    return rules;
}

std::string CScenarioGenerator::LeftOut(const Scenario& scenario) {
    const Facts facts = Gather(scenario);
    for (const LeftOutRule& entry : kRules) {
        if (entry.breaks(facts)) {
            return entry.rule.name;
        }
    }
    return "";
}

Scenario CScenarioGenerator::Numbered(const Scenario& scenario) {
    Scenario numbered = scenario;
    std::map<int, int> renamed;
    int next = 0;
    auto renumber = [&](std::vector<Action>& actions) {
        for (Action& action : actions) {
            if (action.kind == ActionKind::kPush) {
                renamed[action.nArg] = ++next;
                action.nArg = next;
            }
        }
    };
    for (std::vector<Action>& actions : numbered.threads) {
        renumber(actions);
    }
    for (ListenerPlan& plan : numbered.listeners) {
        renumber(plan.reaction);
    }
    for (HostScript& script : numbered.host) {
        renumber(script.actions);
    }
    for (HostScript& script : numbered.host) {
        if (!IsPushCall(script.call)) {
            continue;  // it names the n-th call of its kind, not a push
        }
        const auto it = renamed.find(script.nPush);
        script.nPush = it == renamed.end() ? 0 : it->second;
    }
    numbered.name = ScenarioText(numbered);
    return numbered;
}

std::vector<Scenario> CScenarioGenerator::Enumerate(const GeneratorLimits& limits,
                                                    std::map<std::string, long>* pLeftOut) {
    std::vector<Scenario> scenarios;
    auto keep = [&](const Scenario& scenario) {
        const std::string rule = LeftOut(scenario);
        if (!rule.empty()) {
            if (pLeftOut != nullptr) {
                ++(*pLeftOut)[rule];
            }
            return;
        }
        Scenario kept = scenario;
        kept.nPreemptionBound = static_cast<int>(GeneratorSize(kept)) > limits.nUnboundedSize
                                    ? limits.nPreemptionBound
                                    : kAll;
        kept.name = ScenarioText(kept);
        scenarios.push_back(kept);
    };
    for (int variant = 0; variant < kListenerSets; ++variant) {
        const std::vector<ListenerPlan> listeners = ListenerSet(variant);
        for (const Transmitter& transmitter : kTransmitters) {
            // A refusing transmitter counts as one more, as a listener past the first does.
            const int budget = limits.nMaxSize - static_cast<int>(listeners.size() - 1) -
                               (transmitter.refused == Refused::kNone ? 0 : 1);
            if (budget < 1) {
                continue;
            }
            ForEachShape(limits, listeners.size(), budget, [&](const Shape& shape) {
                ForEachScenarioOf(shape, listeners, 1, [&](const Scenario& scenario) {
                    Scenario candidate = scenario;
                    NumberInOrder(candidate);
                    candidate.transmitter = transmitter;
                    ForEachReactionCall(candidate, limits.nMaxSize, keep);
                });
            });
        }
    }
    std::stable_sort(scenarios.begin(), scenarios.end(), [](const Scenario& a, const Scenario& b) {
        return GeneratorSize(a) < GeneratorSize(b);
    });
    return scenarios;
}

Scenario CScenarioGenerator::Sample(std::mt19937_64& random, const GeneratorLimits& limits) {
    auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    auto sequence = [&](const std::vector<Action>& alphabet, int length) {
        std::vector<Action> actions;
        for (int i = 0; i < length; ++i) {
            actions.push_back(
                alphabet[static_cast<size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))]);
        }
        return actions;
    };
    for (;;) {
        Scenario scenario;
        scenario.listeners = ListenerSet(pick(0, kListenerSets - 1));
        const bool bUnfiled = scenario.listeners.back().filed == Filed::kNot;
        const size_t nListeners = scenario.listeners.size();
        const int nThreads = pick(1, 3);
        for (int t = 0; t < nThreads; ++t) {
            scenario.threads.push_back(
                sequence(Alphabet(Place::kThread, nListeners, bUnfiled, 2), pick(1, 4)));
        }
        for (ListenerPlan& plan : scenario.listeners) {
            plan.reaction =
                sequence(Alphabet(Place::kListener, nListeners, bUnfiled, 2), pick(0, 3));
            plan.nReactAt = pick(1, 2);
        }
        scenario.transmitter = pick(0, 3) == 0 ? kTransmitters[pick(1, 2)] : Transmitter{};
        NumberInOrder(scenario);
        int pushes = 0;
        for (const Site& site : Sites(scenario)) {
            pushes += site.pAction->kind == ActionKind::kPush ? 1 : 0;
        }
        if (pushes > 0 && pick(0, 1) == 1) {
            const HostCall call = pick(0, 1) == 0 ? HostCall::kOnlineConf : HostCall::kHttps;
            scenario.host.push_back(
                HostScript{pick(1, pushes), call,
                           sequence(Alphabet(Place::kHost, nListeners, bUnfiled, 2), pick(1, 3)),
                           pick(0, 1) == 1});
            NumberInOrder(scenario);
        } else if (pick(0, 2) == 0) {
            // A script at a call of the logger or of a CConfig getter.
            const HostCall call = pick(0, 1) == 0 ? HostCall::kLog : HostCall::kConfig;
            scenario.host.push_back(HostScript{pick(1, std::max(1, pushes)), call,
                                               sequence(CallAlphabet(2), pick(1, 2))});
        }
        if (GeneratorSize(scenario) <= static_cast<size_t>(limits.nMaxSize) ||
            !LeftOut(scenario).empty()) {
            continue;
        }
        scenario.nPreemptionBound =
            static_cast<int>(GeneratorSize(scenario)) > limits.nUnboundedSize
                ? limits.nPreemptionBound
                : kAll;
        scenario.name = ScenarioText(scenario);
        return scenario;
    }
}

}  // namespace orvel_schedule
