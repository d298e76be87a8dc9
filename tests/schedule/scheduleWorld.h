// CScheduleWorld: the control module, the fake host and a few scripted listeners, built
// afresh for every schedule of a scenario (scenario.h), with the records that the
// invariants are checked against.
//
// A scenario's threads push, run OnWork, file and withdraw listeners, read a switch, send
// a machine-information request, set and wait for events, stop and start the module; its
// listeners act at one of their calls, and its host inside its online-configuration call or
// SetHttpsEnable of a push (deliver another push on the same thread, set or wait for an
// event to give work to another thread, withdraw a listener, run OnWork, throw), or at the
// start of the n-th call of the logger, StringToInt or a CConfig getter on the scenario's
// threads, counted in the order they come (set or wait for an event, throw, or block: wait
// for a lock of the host's own that its other blocking calls take too). A listener may also
// stop, start or restart the module, and wait for an event. The transmitter may refuse the
// handlers of one type to every module started after the setup's, and free each refused
// one inside AddHandler; it frees every handler it accepted inside its RemoveHandler.
//
// Ill-formed scenarios break the host's own rules; they are no fault of the module. What
// can be told from the scenario alone the generator leaves out (scenarioGenerator.h);
// the rest is told while a schedule runs, and that schedule is discarded
// (CScheduleExplorer::Discard) before the offending action is taken:
// - a start while two modules are started. A host may start a second module instance while
//   one is started (the newest gets the deliveries: the transmitter keeps the handler added
//   last for a type); a stop stops the oldest;
// - a stop of a module while another thread starts it or is inside a call into it (a
//   delivery, a push or a machine-information request, or a switch query), and a delivery
//   while another thread is stopping a module: the host ends its deliveries before it
//   destroys the module. A stop from inside a listener on the delivering thread is
//   allowed, but not inside the host's own online-configuration call or SetHttpsEnable
//   (a listener of an OnWork that the host runs there): the push's handler goes on once
//   that call returns;
// - a registry use (OnWork, filing, withdrawal) made by a thread or by the host inside its
//   calls, not from inside a listener, while no module is started (or another thread is
//   still starting it): that caller holds no reference, unless the thread took one of its
//   own (acquire, as another module does with AcquireInstance). A listener's use is
//   covered by its run;
// - a start while another thread stops a module, and a stop while another thread starts
//   one (a module is there until its stop has returned);
// - a stop while another thread that holds no reference of its own is inside a filing or
//   withdrawal, or inside an OnWork that does not hold registry.m_handlerMutex yet: that
//   caller has a pointer and no reference, and the stop would free the registry under it. A run
//   keeps its registry once it is in progress, so a stop during another thread's run is
//   well-formed;
// - the threads waiting for each other's events only, with no thread waiting for a lock
//   of the module: the host's own deadlock (the explorer's bEventCyclesIllFormed). A
//   listener that waits for a thread which pushes, withdraws or runs OnWork first breaks
//   the listeners' rule; the generator leaves that out.
// A withdrawal of a listener not filed in the registry in place (not yet, or in a registry
// that has gone since) does nothing, as a host that forgets such an id would.
//
// Invariants, each by the function of its name (scheduleInvariants.cpp); all but the
// first are checked after every schedule that ran to its end:
// - NoLockHeldAtHostCall, checked at every call into the host (the transmitter's
//   AddHandler, RemoveHandler and SendMsg, SetHttpsEnable, the online-configuration call,
//   the CConfig getters, the logger, a listener's OnConfMsg): the calling thread holds no
//   lock of the module, but store.m_confMutex around RemoveHandler, and
//   registry.m_handlerMutex around OnConfMsg and what that listener itself calls, never
//   around a push's online-configuration call or SetHttpsEnable;
// - RegistryKeptWhileStarted: while a module is started,
//   CSingleton<CConfMsgHandlerMgr>::GetInstance() is not null;
// - NoCallAfterWithdrawal: no listener was called after its RemoveMsgHandler returned;
// - PushesAppliedInArrivalOrder: every push reached the host's online-configuration call
//   at most once, and the host took the pushes of every module in the order they arrived
//   (a push arrives when its delivery first takes the push sequence's lock), so none came
//   after a newer one, of its own module or another;
// - LastPushApplied: the last push to arrive at each module started at the end was
//   applied, and its store holds it (unless its online-configuration call threw);
// - NoHostFailureLost: a host failure thrown during a thread's operation (in a push's
//   call, the logger, StringToInt or a CConfig getter) left a handler, or another failure
//   did before it; a failure of the logger or StringToInt while a push is applied counts as
//   a failure of that push's SetHttpsEnable, which it keeps from coming;
// - EveryListenerHeard: every listener filed in a registry before a push to a module of
//   that registry arrived, and not withdrawn before the end of the operation that applied
//   the push, was called after the push's effects, seeing its store or a later one, and
//   before the next push of that module took effect; pushes whose host calls threw are
//   passed over, as are pushes whose module's stop began before the operation that applied
//   them ended (the stop may free the registry first), and a listener's exception in that
//   window lets the call come later, or not at all when no later push comes or the
//   listener's withdrawal begins before the operation that applies the next one ends;
// - EffectsFromOnePush: while a module is started, the host's own online configuration
//   (the last one it took without failing) and HTTPS switch, whichever module made the
//   calls, come from the newest push applied (the one that arrived last), unless its
//   SetHttpsEnable threw or its module stopped before its store was written;
// - LastCallSawFinalStore: each listener that was called since the module started and
//   never withdrawn last saw the final store (the newest module's), unless a listener or host call
//   threw after the last push took effect;
// - SwitchQueriesAnswerPushes: a switch query answers nothing or a pushed value;
// - EveryRequestAnswered: each machine-information request got one reply.
// - QueuedPushDroppedAtStop: a push that waited at a module while a thread stopped that
//   module never reaches the host's online-configuration call on that thread after the
//   stop returned (the stop drops it). Only the stopping thread's later calls count: a push
//   that another thread had taken up before the stop may still reach the host after it.
// Two more are faults of the explorer's own kinds: the host's push calls (its
// online-configuration call and SetHttpsEnable) are never in flight on two threads at
// once, nor one inside another ("two host push calls at once"); and RegistryFreedWhenUnheld:
// with no module started and no reference of another module held at the end, the registry
// is gone ("leaked object"). Every module object another thread may still use is named, so
// that one freed in use is a "freed object in use".
//
// Not thread-safe in itself: the explorer runs one thread at a time and passes its baton
// between them, which orders every access to the records.

#ifndef ORVEL_TESTS_SCHEDULE_SCHEDULE_WORLD_H_
#define ORVEL_TESTS_SCHEDULE_SCHEDULE_WORLD_H_

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "confMsgHandler.h"
#include "scenario.h"
#include "scheduleExplorer.h"
#include "zulMutexUtil.h"

class COrvelControlPrivate;
class CConfMsgHandlerMgr;

namespace orvel_schedule {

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

    // Explores scenario within its preemption bound, at most nMaxSchedules schedules, with
    // the explorer's options for this world (the threads' event cycles ill-formed).
    static ExploreResult Explore(const Scenario& scenario, long nMaxSchedules);
    // Runs the one schedule of scenario that the choice string gives.
    static ExploreResult Replay(const Scenario& scenario, const std::string& choices);

    // A listener's notification; called by the scripted listeners.
    void OnListenerCalled(size_t index);

    // The HTTPS switch that push n sets: on for odd n, off for even n.
    static bool HttpsOf(int push) { return push % 2 != 0; }

private:
    class CScriptedListener : public IConfMsgHandler {
    public:
        explicit CScriptedListener(size_t index) : m_index(index) {}
        bool OnConfMsg() override;

    private:
        const size_t m_index;
    };

    // Where an action is taken: what its kThrow throws, and whose rules it follows.
    enum class Context { kThread, kListener, kHost };

    struct Call {
        long nTick;
        int nSeenPush;  // the push whose store the call saw; 0 before any
        int nModule;    // the module started then, whose store that is
    };

    struct ListenerRecord {
        ListenerPlan plan;
        std::unique_ptr<CScriptedListener> listener;
        unsigned long id = 0;
        int nRegistry = 0;              // the registry it was filed in, 0 for none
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
        int nHostFailures = 0;      // host failures thrown during it
        bool bFailureLeft = false;  // a failure, host's or listener's, left it
    };

    struct PushRecord {
        int nDeliverer = -1;  // the scenario thread that delivered it
        int nModule = 0;      // the module started when it was delivered, 0 for none
        long nEntryTick = LONG_MAX;
        long nArrivalTick = LONG_MAX;  // it first took the push sequence's lock
        int nArrivalModule = 0;
        bool bNoHandler = false;  // no module was started to take it
        bool bReturned = false;
        long nExitTick = LONG_MAX;
        int nOnlineConfs = 0;          // the host's online-configuration calls with it
        long nAppliedTick = LONG_MAX;  // the first of them
        int nApplierOp = -1;           // the operation during which that came
        int nApplierThread = -1;       // the scenario thread that made it
        bool bOnlineConfThrew = false;
        bool bStoreApplied = false;    // its SetHttpsEnable came, read from its store
        long nEffectsTick = LONG_MAX;  // its SetHttpsEnable ended
        bool bHttpsThrew = false;
    };

    struct ModuleRecord {
        int nRegistry = 0;                    // the registry it holds or shares
        const void* pHandlerMutex = nullptr;  // its registry's
        // The handlers it gave the transmitter: a delivery goes to the module whose handler
        // the transmitter holds for the type.
        const void* pPushHandler = nullptr;
        const void* pRequestHandler = nullptr;
        long nStartTick = 0;
        long nStopTick = LONG_MAX;     // its stop began
        long nStopEndTick = LONG_MAX;  // and returned
        int nStopThread = -1;          // on this scenario thread
    };

    // A host call of a push: the module the push was delivered to, and the push.
    struct HostRecord {
        int nModule;
        int nPush;
        bool bHttpsOn;
    };

    // A call of a scenario thread in progress, innermost last.
    enum class Frame { kDelivery, kSwitchRead, kRegistryUse, kListener, kHostCall, kStart, kStop };
    class CFrame;
    struct FrameRecord {
        Frame frame;
        int nModule;
        int nPush = 0;        // a push's delivery: its number, until it arrives
        bool bRun = false;    // a registry use that is a run (OnWork)
        bool bInRun = false;  // that run holds registry.m_handlerMutex
    };

    // A started module instance.
    struct LiveModule {
        int nNumber;
        std::unique_ptr<COrvelControlPrivate> control;
    };
    // Module instances started at once, at most.
    static constexpr size_t kMaxLive = 2;

    CScheduleWorld() = default;

    // The scenario thread this is, -1 on the driving thread.
    static int ThisThread();

    static ExploreResult ExploreWith(const Scenario& scenario, const ExploreOptions& options);

    void Run(int nThread, const Action& action);
    void Do(const Action& action, Context context);
    void Push(int push);
    void OnWork(Context context);
    void File(size_t index, Context context);
    void Withdraw(size_t index, Context context);
    void ReadSwitch();
    void Request();
    void Start();
    void Stop();
    // The newest module started, null for none: the one that switch queries ask.
    COrvelControlPrivate* Newest() const;
    // Its number, 0 for none.
    int NewestNumber() const;
    // The started module whose handler the transmitter holds for type, 0 for none.
    int DeliveryTarget(const char* type) const;
    // The push in the store of the started module numbered nModule, read without a
    // scheduling point; 0 for none.
    int StorePushOf(int nModule);
    // The registry, fetched anew; null (and recorded, while a module is started) when
    // there is none.
    CConfMsgHandlerMgr* Registry();
    // Another module's registry reference, taken and released on the calling thread.
    void AcquireReference();
    void ReleaseReference();
    bool HoldsReference() const;
    int ReferencesHeld() const;
    // Counts a registry that is new since the last look, and names it.
    void NoteRegistry();
    // False, with the schedule discarded, when a registry use in context has no reference
    // behind it; see the top of this file.
    bool MayUseRegistry(Context context);
    // True when a scenario thread other than the calling one is in a frame of this kind
    // for module (any module for 0).
    // With bUnheldOnly, threads that hold a registry reference of their own do not count.
    bool OtherThreadIn(Frame frame, int nModule, bool bUnheldOnly = false) const;
    void NameModuleMutexes(const COrvelControlPrivate& control);
    // Names the module's objects that another thread may still use once they are freed.
    void NameModuleObjects(const COrvelControlPrivate& control, int module);
    // The host's online-configuration call, or SetHttpsEnable, of push and its script.
    // Runs the scripts before its effect, or after it.
    void OnHostCall(int push, HostCall call, bool bBeforeEffect);
    // A call into the host named call (as the fake's host-call hook names it): counts the
    // logger's, StringToInt's and the CConfig getters' on the scenario's threads, and runs
    // the script of the call so numbered.
    void OnCountedCall(const char* call);
    // The bookkeeping of the start of module, once its Init has returned or thrown.
    void NoteStarted(const COrvelControlPrivate& control, int module);
    // A scenario thread acquired pMutex: a push's arrival when it is a push handler's
    // queue lock.
    void OnAcquired(const void* pMutex);
    CScheduleEvent& Event(int number);
    // The push in the newest module's store, read without a scheduling point.
    int StorePush() { return StorePushOf(NewestNumber()); }
    std::string Broken(const std::string& text);

    // The invariants, as the top of this file names them. At a call into the host named
    // call, reported to the explorer:
    void NoLockHeldAtHostCall(const std::string& call);
    // After a schedule: each "" or what is broken.
    std::string RegistryKeptWhileStarted();
    std::string NoCallAfterWithdrawal();
    std::string PushesAppliedInArrivalOrder();
    std::string LastPushApplied();
    std::string LastPushAppliedTo(int nModule);
    std::string NoHostFailureLost();
    std::string EveryListenerHeard();
    std::string EffectsFromOnePush();
    std::string LastCallSawFinalStore();
    std::string SwitchQueriesAnswerPushes();
    std::string EveryRequestAnswered();
    std::string QueuedPushDroppedAtStop();
    // Reports a leaked object to the explorer when broken.
    void RegistryFreedWhenUnheld();

    // Everything that one schedule builds and records, made afresh by Setup.
    struct ScheduleState {
        const Scenario* pScenario = nullptr;
        std::vector<LiveModule> live;  // the modules started, oldest first
        int nRegistry = 0;             // the registry in place, by the order they were made
        long nRegistryBirth = -1;      // its live table's lock's CScheduleExplorer::Birth
        bool bSettingUp = false;
        std::vector<bool> scriptsDone;
        long nTick = 0;
        std::vector<ModuleRecord> modules{ModuleRecord()};  // by number, from 1
        std::vector<std::vector<FrameRecord>> frames;       // by scenario thread
        std::vector<ListenerRecord> listeners;
        std::vector<OpRecord> ops;
        std::map<int, PushRecord> pushes;
        std::vector<HostRecord> onlineConfCalls;
        std::vector<HostRecord> httpsCalls;
        std::vector<long> failureTicks;  // a listener or host call threw
        int nRequests = 0;
        std::vector<int> references;  // by scenario thread: registry references it holds
        int callCounts[5] = {};       // by HostCall: the counted calls made so far
        // The host's own lock, which every blocking step takes.
        std::unique_ptr<zul::CMutexUtil> pHostLock;
        // Seen while the threads ran, by invariant.
        std::vector<std::string> callsAfterWithdrawal;
        std::vector<std::string> strangeAnswers;
        std::vector<std::string> registryGone;
    };

    ScheduleState m_state;
    CScheduleEvent m_events[kEvents] = {CScheduleEvent("e1"), CScheduleEvent("e2"),
                                        CScheduleEvent("e3"), CScheduleEvent("e4")};
};

}  // namespace orvel_schedule

#endif  // ORVEL_TESTS_SCHEDULE_SCHEDULE_WORLD_H_
