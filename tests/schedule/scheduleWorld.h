// CScheduleWorld: the control module, the fake host and a few scripted listeners, built
// afresh for every schedule of a scenario, with the records that the invariants are
// checked against once the schedule has run.
//
// A scenario gives each thread a few operations (a push delivered through the handler, a
// direct OnWork, a filing, a withdrawal, a switch query, a machine-information request),
// gives each listener one reaction to its notification (push once, OnWork once, file or
// withdraw once, read a switch every time, throw once), and may have the host deliver a
// push from inside its take-over of another one.
//
// Invariants, checked after every schedule that ran to its end:
// - no listener was called after its RemoveMsgHandler returned;
// - every listener filed before a push, and not withdrawn before that push returned, was
//   called after the push's effects and saw that push's store or a later-applied one;
// - the host's online configuration, the switch store and the HTTPS switch come from
//   the same push;
// - each listener that was called and never withdrawn last saw the final store;
// - a switch query answers nothing or a pushed value; each request got one reply.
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

enum class OpKind { kPush, kOnWork, kFile, kWithdraw, kReadSwitch, kMachineInfo };

// One operation of a thread; nArg is the push's number or the listener's index.
struct Op {
    OpKind kind;
    int nArg;
};

enum class Reaction {
    kNone,
    kPush,
    kOnWork,
    kFile,
    kWithdrawSelf,
    kWithdrawOther,
    kReadSwitch,
    kThrow
};

enum class Filed { kLive, kPending, kNot };

// A listener: how it stands when the threads start, and what it does when called. nArg is
// the push's number or the other listener's index.
struct ListenerPlan {
    Filed filed;
    Reaction reaction;
    int nArg;
};

// The host delivers push nInner from inside its take-over (SetOnlineClientConf) of push
// nOuter, on the same thread; nOuter 0 for never.
struct HostPush {
    int nOuter;
    int nInner;
};

struct Scenario {
    const char* name;
    int nPreemptionBound;  // negative: every schedule
    std::vector<ListenerPlan> listeners;
    std::vector<std::vector<Op>> threads;
    HostPush hostPush = {0, 0};
};

// The scenario's name, for the test's output.
inline void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

class CScheduleWorld {
public:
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

    struct PushRecord {
        long nEntryTick = LONG_MAX;
        long nAppliedTick = LONG_MAX;  // the host took it over
        bool bHandedOver = false;      // applied by another delivery than its own
        bool bReturned = false;
        long nExitTick = LONG_MAX;
    };

    CScheduleWorld() = default;

    void Run(const Op& op);
    void Push(int push);
    void File(size_t index);
    void Withdraw(size_t index);
    void ReadSwitch();
    // The push whose store is in place, read without a scheduling point.
    int StorePush();
    std::string Broken(const std::string& text);

    const Scenario* m_pScenario = nullptr;
    std::unique_ptr<COrvelControlPrivate> m_control;
    CConfMsgHandlerMgr* m_pRegistry = nullptr;
    bool m_bSettingUp = false;
    bool m_bHostPushed = false;
    long m_nTick = 0;
    std::vector<ListenerRecord> m_listeners;
    std::map<int, PushRecord> m_pushes;
    int m_nRequests = 0;
    std::vector<std::string> m_broken;  // seen while the threads ran
};

}  // namespace orvel_schedule

#endif  // ORVEL_TESTS_SCHEDULE_SCHEDULE_WORLD_H_
