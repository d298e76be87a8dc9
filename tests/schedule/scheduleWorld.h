// CScheduleWorld: the control module, the fake host and a few scripted listeners, built
// afresh for every schedule of a scenario, with the records that the invariants are
// checked against once the schedule has run.
//
// A scenario gives each thread a few actions (a push delivered through the handler, a
// direct OnWork, a filing, a withdrawal, a switch query, a machine-information request,
// setting or waiting for an event, a stop or a start of the module), gives each listener
// actions to take at its first call (reading a switch is taken at every call), and gives
// the host actions to take inside its SetOnlineClientConf or SetHttpsEnable of a given
// push: deliver another push on the same thread, set or wait for an event (hand work to
// another thread and wait for it), withdraw a listener, run OnWork, throw. A listener may
// also stop the module, or restart it (stop it and start a new one). Each push number is
// delivered once; a module stopped on one thread is not used on another meanwhile, as a
// host would not; and no scenario leaves the module stopped with no run in progress (the
// registry then goes, and its listeners with it).
//
// Invariants, checked after every schedule that ran to its end, each by the function of
// its name:
// - RegistryKeptWhileStarted: while a module is started,
//   CSingleton<CConfMsgHandlerMgr>::GetInstance() is not null;
// - NoCallAfterWithdrawal: no listener was called after its RemoveMsgHandler returned;
// - EveryPushAppliedOnce: every push delivered to a module was taken over by the host
//   exactly once, and the pushes of one thread in the order that thread delivered them;
// - NoHostFailureLost: a host failure thrown during a thread's operation left a handler
//   (the operation catches it);
// - EveryListenerHeard: every listener filed before a push, and not withdrawn before the
//   end of the notification that covers the push (the end of the top-level operation of
//   the thread that applied it), was called after the push's effects and saw that push's
//   store or a later-applied one; pushes whose store was never applied (their
//   SetOnlineClientConf threw) and pushes covered by an operation in which a listener
//   threw are passed over;
// - EffectsFromOnePush: the host's online configuration (the last one it took over
//   without failing), the switch store and the HTTPS switch come from the same push, of
//   those since the module started;
// - LastCallSawFinalStore: each listener that was called since the module started and
//   never withdrawn last saw the final store;
// - SwitchQueriesAnswerPushes: a switch query answers nothing or a pushed value;
// - EveryRequestAnswered: each machine-information request got one reply.
//
// Not thread-safe in itself: the explorer runs one thread at a time and hands over
// between them under its own lock, which orders every access to the records.

#ifndef ORVEL_TESTS_SCHEDULE_SCHEDULE_WORLD_H_
#define ORVEL_TESTS_SCHEDULE_SCHEDULE_WORLD_H_

#include <climits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "confMsgHandler.h"
#include "scheduleExplorer.h"

class COrvelControlPrivate;
class CConfMsgHandlerMgr;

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
    kStop,         // stops the module (destroys it)
    kStart,        // makes a new module and starts it; REQUIRES: none is started
    kRestart,      // kStop, then kStart
};

struct Action {
    ActionKind kind;
    int nArg;
};

enum class Filed { kLive, kPending, kNot };

// A listener: how it stands when the threads start, and what it does at its first call.
struct ListenerPlan {
    Filed filed;
    std::vector<Action> reaction;
};

enum class HostCall { kOnlineConf, kHttps };

// What the host does inside its call of the given kind for push nPush, once, at the end
// of the call.
struct HostScript {
    int nPush;
    HostCall call;
    std::vector<Action> actions;
};

struct Scenario {
    const char* name;
    int nPreemptionBound;  // negative: every schedule
    std::vector<ListenerPlan> listeners;
    std::vector<std::vector<Action>> threads;
    std::vector<HostScript> host;
};

// The scenario's name, for the test's output.
inline void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

class CScheduleWorld {
public:
    // Events e1 to e4.
    static constexpr int kEvents = 4;

    static CScheduleWorld& Get();

    // Builds the module and the listeners on the calling thread, then returns the
    // scenario's thread bodies.
    // REQUIRES: scenario outlives the schedule; the previous schedule was torn down.
    ThreadBodies Setup(const Scenario& scenario);
    // "" or the first invariant broken.
    std::string Check();
    void Teardown();

    // A listener's notification; called by the scripted listeners.
    void OnListenerCalled(size_t index);

private:
    class CScriptedListener : public IConfMsgHandler {
    public:
        explicit CScriptedListener(size_t index) : m_index(index) {}
        bool OnConfMsg() override;

    private:
        const size_t m_index;
    };

    // Where an action is taken: what its kThrow throws.
    enum class Context { kThread, kListener, kHost };

    struct Call {
        long nTick;
        int nSeenPush;  // the push whose store the call saw; 0 before any
    };

    struct ListenerRecord {
        ListenerPlan plan;
        std::unique_ptr<CScriptedListener> listener;
        unsigned long id = 0;
        long nFiledTick = -1;           // AddMsgHandler returned
        long nWithdrawTick = LONG_MAX;  // RemoveMsgHandler began
        bool bWithdrawn = false;        // RemoveMsgHandler returned
        bool bReacted = false;
        std::vector<Call> calls;
    };

    // One top-level action of a scenario thread.
    struct OpRecord {
        int nThread;
        long nEndTick = LONG_MAX;
        bool bListenerThrew = false;    // a listener's failure arose during it
        int nHostFailures = 0;          // host failures thrown during it
        bool bHostFailureLeft = false;  // one left it
    };

    struct PushRecord {
        int nDeliverer = -1;  // the scenario thread that delivered it
        long nEntryTick = LONG_MAX;
        bool bNoHandler = false;  // no module was started to take it
        bool bReturned = false;
        long nExitTick = LONG_MAX;
        int nTakeOvers = 0;
        long nAppliedTick = LONG_MAX;   // the host's first take-over
        int nApplierOp = -1;            // the operation during which that came
        bool bOnlineConfThrew = false;  // its SetOnlineClientConf threw
        bool bStoreApplied = false;     // its SetHttpsEnable came, read from its store
    };

    CScheduleWorld() = default;

    void Run(int nThread, const Action& action);
    void Do(const Action& action, Context context);
    void Push(int push);
    void File(size_t index);
    void Withdraw(size_t index);
    void ReadSwitch();
    void Request();
    void Start();
    void Stop();
    // The registry, fetched anew; null (and recorded, while a module is started) when
    // there is none.
    CConfMsgHandlerMgr* Registry();
    void NameModuleMutexes();
    // The host's take-over of push and its script for that call.
    void OnHostCall(int push, HostCall call);
    CScheduleEvent& Event(int number);
    // The push whose store is in place, read without a scheduling point.
    int StorePush();
    std::string Broken(const std::string& text);

    // The invariants, as the top of this file names them: each "" or what is broken.
    std::string RegistryKeptWhileStarted();
    std::string NoCallAfterWithdrawal();
    std::string EveryPushAppliedOnce();
    std::string NoHostFailureLost();
    std::string EveryListenerHeard();
    std::string EffectsFromOnePush();
    std::string LastCallSawFinalStore();
    std::string SwitchQueriesAnswerPushes();
    std::string EveryRequestAnswered();

    const Scenario* m_pScenario = nullptr;
    std::unique_ptr<COrvelControlPrivate> m_control;
    CScheduleEvent m_events[kEvents] = {CScheduleEvent("e1"), CScheduleEvent("e2"),
                                        CScheduleEvent("e3"), CScheduleEvent("e4")};
    bool m_bSettingUp = false;
    std::vector<bool> m_scriptsDone;
    long m_nTick = 0;
    // Since the module in place started: its tick and the host's records before it.
    long m_nStartTick = 0;
    size_t m_nOnlineConfsBefore = 0;
    size_t m_nHttpsBefore = 0;
    std::vector<ListenerRecord> m_listeners;
    std::vector<OpRecord> m_ops;
    std::map<int, PushRecord> m_pushes;
    int m_nRequests = 0;
    // Seen while the threads ran, by invariant.
    std::vector<std::string> m_callsAfterWithdrawal;
    std::vector<std::string> m_strangeAnswers;
    std::vector<std::string> m_registryGone;
};

}  // namespace orvel_schedule

#endif  // ORVEL_TESTS_SCHEDULE_SCHEDULE_WORLD_H_
