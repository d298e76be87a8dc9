// Scenario: what the threads, the listeners and the host do in one scenario of the control
// module's schedule tests, the makers a scenario table is written with, and two printed
// forms of it: a row of that table (ScenarioRow) and a one-line text (ScenarioText) that
// ParseScenario reads back, which names generated scenarios and lets ORVEL_SCHEDULE
// replay them.
//
// A scenario gives each thread a few actions, gives each listener how it stands when the
// threads start and what it does at one of its calls, the first by default (reading a
// switch is done at every call), and gives the host actions to take at the end of its
// online-configuration call (SetOnlineClientConf) or its SetHttpsEnable of a given push, or
// before its effect, or at the start of the n-th call of the logger, of StringToInt or of a
// CConfig getter; and it may have the transmitter refuse the handlers of one type.
// CScheduleWorld (scheduleWorld.h) plays it and says which scenarios and schedules are ill-formed.
//
// Thread-safe: plain values.

#ifndef ORVEL_TESTS_SCHEDULE_SCENARIO_H_
#define ORVEL_TESTS_SCHEDULE_SCENARIO_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace orvel_schedule {

enum class ActionKind {
    kPush,         // delivers push nArg
    kOnWork,       // a direct registry run
    kFile,         // files listener nArg
    kWithdraw,     // withdraws listener nArg
    kReadSwitch,   // reads the "push" switch
    kMachineInfo,  // a machine-information request
    kSetEvent,     // sets event nArg (1 to CScheduleWorld::kEvents)
    kWaitEvent,    // waits for event nArg
    kThrow,        // a listener's failure in a listener, a host failure in a host call
    kStop,         // stops the oldest module started (destroys it)
    kStart,        // makes a new module and starts it, beside a started one if there is one
    kRestart,      // kStop, then kStart
    kAcquire,      // another module takes a registry reference (AcquireInstance)
    kRelease,      // and releases the one it holds (ReleaseInstance)
    kBlock,        // the host waits for a lock of its own, which its other threads take too
};

struct Action {
    ActionKind kind;
    int nArg;

    bool operator==(const Action& other) const { return kind == other.kind && nArg == other.nArg; }
    bool operator!=(const Action& other) const { return !(*this == other); }
    bool operator<(const Action& other) const {
        return kind != other.kind ? kind < other.kind : nArg < other.nArg;
    }
};

enum class Filed { kLive, kPending, kNot };

// A listener: how it stands when the threads start, and what it does at its call numbered
// nReactAt, counted from the threads' start (the first by default).
struct ListenerPlan {
    Filed filed;
    std::vector<Action> reaction;
    int nReactAt = 1;

    ListenerPlan AtCall(int call) const {
        ListenerPlan copy = *this;
        copy.nReactAt = call;
        return copy;
    }
};

// The host's calls a script may be attached to: a push's two, and three that any thread may
// make, counted in the order they come on the scenario's threads: the logger's log or
// WriteLogMessage, the utility library's StringToInt, and a CConfig getter.
enum class HostCall { kOnlineConf, kHttps, kLog, kStringToInt, kConfig };

// One of a push's calls, whose scripts name a push; the others' name a call's count.
inline bool IsPushCall(HostCall call) {
    return call == HostCall::kOnlineConf || call == HostCall::kHttps;
}

// What the host does inside its call of the given kind, once. For a push's calls, of push
// nPush: at the end of the call, after its effect, or (bBeforeEffect) before the effect, as
// a host that takes its time (writes the set to disk) before it holds the new values. For
// the others, at the start of the nPush-th such call, before it answers or writes.
struct HostScript {
    int nPush;
    HostCall call;
    std::vector<Action> actions;
    bool bBeforeEffect = false;
};

// The transmitter's AddHandler for the modules that the scenario's threads and listeners
// start (the module of the setup is accepted): accepts every handler, or refuses those of
// one type and frees each refused one at once (bFreesRefused) or at its RemoveHandler.
enum class Refused { kNone, kPushHandler, kRequestHandler };
struct Transmitter {
    Refused refused = Refused::kNone;
    bool bFreesRefused = true;
};

// No preemption bound: every schedule.
constexpr int kAll = -1;

struct Scenario {
    std::string name;
    int nPreemptionBound = kAll;
    std::vector<ListenerPlan> listeners;
    std::vector<std::vector<Action>> threads;
    std::vector<HostScript> host;
    Transmitter transmitter;

    // Named setters, so that a table row says what each part is.
    static Scenario Named(std::string name) {
        Scenario scenario;
        scenario.name = std::move(name);
        return scenario;
    }
    Scenario WithBound(int nBound) const {
        Scenario copy = *this;
        copy.nPreemptionBound = nBound;
        return copy;
    }
    Scenario WithListeners(std::vector<ListenerPlan> plans) const {
        Scenario copy = *this;
        copy.listeners = std::move(plans);
        return copy;
    }
    Scenario WithThreads(std::vector<std::vector<Action>> actions) const {
        Scenario copy = *this;
        copy.threads = std::move(actions);
        return copy;
    }
    Scenario WithHost(std::vector<HostScript> scripts) const {
        Scenario copy = *this;
        copy.host = std::move(scripts);
        return copy;
    }
    Scenario Refusing(Refused refused, bool bFreesRefused = true) const {
        Scenario copy = *this;
        copy.transmitter = Transmitter{refused, bFreesRefused};
        return copy;
    }

    // Its actions in all: the threads', the listeners' and the host's.
    size_t Size() const;
};

// The scenario's name, for the test's output.
inline void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

// --- the makers of a table row ---
inline Action Push(int push) { return Action{ActionKind::kPush, push}; }
inline Action OnWork() { return Action{ActionKind::kOnWork, 0}; }
inline Action File(int listener) { return Action{ActionKind::kFile, listener}; }
inline Action Withdraw(int listener) { return Action{ActionKind::kWithdraw, listener}; }
inline Action ReadSwitch() { return Action{ActionKind::kReadSwitch, 0}; }
inline Action Request() { return Action{ActionKind::kMachineInfo, 0}; }
inline Action Set(int event) { return Action{ActionKind::kSetEvent, event}; }
inline Action Wait(int event) { return Action{ActionKind::kWaitEvent, event}; }
inline Action Throw() { return Action{ActionKind::kThrow, 0}; }
inline Action Stop() { return Action{ActionKind::kStop, 0}; }
inline Action Start() { return Action{ActionKind::kStart, 0}; }
inline Action Restart() { return Action{ActionKind::kRestart, 0}; }
inline Action Acquire() { return Action{ActionKind::kAcquire, 0}; }
inline Action Release() { return Action{ActionKind::kRelease, 0}; }
inline Action Block() { return Action{ActionKind::kBlock, 0}; }

inline ListenerPlan Live(std::vector<Action> reaction = {}) {
    return ListenerPlan{Filed::kLive, std::move(reaction)};
}
inline ListenerPlan Pending(std::vector<Action> reaction = {}) {
    return ListenerPlan{Filed::kPending, std::move(reaction)};
}
inline ListenerPlan Unfiled(std::vector<Action> reaction = {}) {
    return ListenerPlan{Filed::kNot, std::move(reaction)};
}

// What the host does at the end of its online-configuration call, or its SetHttpsEnable,
// of push.
inline HostScript InOnlineConfCall(int push, std::vector<Action> actions) {
    return HostScript{push, HostCall::kOnlineConf, std::move(actions)};
}
inline HostScript InHttpsCall(int push, std::vector<Action> actions) {
    return HostScript{push, HostCall::kHttps, std::move(actions)};
}
// The same, before the call's effect.
inline HostScript BeforeOnlineConfEffect(int push, std::vector<Action> actions) {
    return HostScript{push, HostCall::kOnlineConf, std::move(actions), true};
}
inline HostScript BeforeHttpsEffect(int push, std::vector<Action> actions) {
    return HostScript{push, HostCall::kHttps, std::move(actions), true};
}
// What the host does at the start of the n-th call of the logger, StringToInt or a CConfig
// getter on the scenario's threads.
inline HostScript InLogCall(int n, std::vector<Action> actions) {
    return HostScript{n, HostCall::kLog, std::move(actions)};
}
inline HostScript InStringToIntCall(int n, std::vector<Action> actions) {
    return HostScript{n, HostCall::kStringToInt, std::move(actions)};
}
inline HostScript InConfigCall(int n, std::vector<Action> actions) {
    return HostScript{n, HostCall::kConfig, std::move(actions)};
}

// --- printed forms ---
// One line: "T:push1,stop;T:start;L:live:restart;H:online1:push2;B:2", a section per
// thread (T), listener (L: live, pending or unfiled, with "@<k>" after it for a reaction at
// call k, then its reaction) and host script (H: online<push> or https<push>, with "pre"
// before it for a script before the call's effect, or log<n>, atoi<n> or config<n> for the
// n-th call of the logger, StringToInt or a CConfig getter; then its actions), a refusing
// transmitter (R: push or request, then freed or kept) and the preemption bound (B: a number
// or all). Actions are push<n>, onwork, file<n>, withdraw<n>, read, request, set<n>,
// wait<n>, throw, stop, start, restart, acquire, release and block.
std::string ScenarioText(const Scenario& scenario);
// Reads ScenarioText's form into scenario, named by text; false when text is not in it.
bool ParseScenario(const std::string& text, Scenario& scenario);
// The scenario as a row of the scenario table, with the makers above, named name.
std::string ScenarioRow(const Scenario& scenario, const std::string& name);

}  // namespace orvel_schedule

#endif  // ORVEL_TESTS_SCHEDULE_SCENARIO_H_
