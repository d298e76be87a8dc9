#include "scheduleWorld.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "confMsgHandlerMgr.h"
#include "confMsgHandlerMgrPeer.h"
#include "control/orvelControlPrivate.h"
#include "fakeHost.h"
#include "schedulePeers.h"

namespace orvel_schedule {

namespace {

const char kPushType[] = "T_MSG_PUSH_CLIENT_CONF";
const char kRequestType[] = "T_MSG_MACHINE_INFO";

// What a listener's kThrow throws; the operation that delivered it catches it.
class CListenerFailure : public std::runtime_error {
public:
    CListenerFailure() : std::runtime_error("listener failure") {}
};

// What a host call's kThrow throws; it must leave a handler, and the operation catches it.
class CHostFailure : public std::runtime_error {
public:
    CHostFailure() : std::runtime_error("host failure") {}
};

// The top-level operation that the calling scenario thread is in (an index of m_ops), -1
// outside one; and the push that the host took over last on this thread, which the
// HTTPS switch that follows is read from.
thread_local int t_nOp = -1;
thread_local int t_nApplying = 0;

// Push n sets "push" to n and HTTPS on for odd n, off for even n.
bool HttpsOf(int push) { return push % 2 != 0; }

std::string PushBody(int push) {
    return R"({"client_conf":{"push":")" + std::to_string(push) + R"(","https_enable":")" +
           (HttpsOf(push) ? "1" : "0") + R"("}})";
}

int PushOf(const std::map<std::string, std::string>& conf) {
    const auto it = conf.find("push");
    return it == conf.end() ? 0 : std::stoi(it->second);
}

std::string Tick(long tick) { return tick == LONG_MAX ? "never" : std::to_string(tick); }

}  // namespace

CScheduleWorld& CScheduleWorld::Get() {
    static CScheduleWorld world;
    return world;
}

bool CScheduleWorld::CScriptedListener::OnConfMsg() {
    CScheduleWorld::Get().OnListenerCalled(m_index);
    return true;
}

ThreadBodies CScheduleWorld::Setup(const Scenario& scenario) {
    orvel_test::CFakeHost& host = orvel_test::CFakeHost::Get();
    host.Reset();
    orvel_test::ResetRegistrySingleton();
    m_pScenario = &scenario;
    m_nTick = 0;
    m_ops.clear();
    m_pushes.clear();
    m_nRequests = 0;
    m_callsAfterWithdrawal.clear();
    m_strangeAnswers.clear();
    m_registryGone.clear();
    m_scriptsDone.assign(scenario.host.size(), false);
    for (CScheduleEvent& event : m_events) {
        event.Reset();
    }
    Start();

    // Live listeners are filed and made live by a run that nobody records; pending ones
    // are filed after it.
    m_listeners.clear();
    m_listeners.resize(scenario.listeners.size());
    m_bSettingUp = true;
    for (const Filed filed : {Filed::kLive, Filed::kPending}) {
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            ListenerRecord& record = m_listeners[i];
            record.plan = scenario.listeners[i];
            if (!record.listener) {
                record.listener = std::make_unique<CScriptedListener>(i);
            }
            if (record.plan.filed == filed) {
                File(i);
            }
        }
        if (filed == Filed::kLive) {
            Registry()->OnWork();
        }
    }
    m_bSettingUp = false;
    m_nTick = 0;  // ticks count from the threads' start; setup's filings come before it
    m_nStartTick = 0;
    for (ListenerRecord& record : m_listeners) {
        if (record.plan.filed != Filed::kNot) {
            record.nFiledTick = 0;
        }
    }

    // The host's take-over is a push's first effect: the order of the take-overs is the
    // order in which pushes are applied.
    host.SetOnlineConfHook([this](const std::map<std::string, std::string>& conf) {
        const int push = PushOf(conf);
        PushRecord& record = m_pushes[push];
        if (record.nTakeOvers++ == 0) {
            record.nAppliedTick = ++m_nTick;
            record.nApplierOp = t_nOp;
        }
        t_nApplying = push;
        OnHostCall(push, HostCall::kOnlineConf);
    });
    host.SetHttpsHook([this](bool) {
        m_pushes[t_nApplying].bStoreApplied = true;
        OnHostCall(t_nApplying, HostCall::kHttps);
    });

    ThreadBodies bodies;
    for (size_t t = 0; t < scenario.threads.size(); ++t) {
        bodies.push_back([this, t, &ops = scenario.threads[t]] {
            for (const Action& action : ops) {
                Run(static_cast<int>(t), action);
            }
        });
    }
    return bodies;
}

void CScheduleWorld::Teardown() {
    m_control.reset();  // stops the module: handlers off, registry released
    orvel_test::ResetRegistrySingleton();
    orvel_test::CFakeHost::Get().Reset();
}

void CScheduleWorld::Run(int nThread, const Action& action) {
    const int op = static_cast<int>(m_ops.size());
    m_ops.push_back(OpRecord{nThread});
    t_nOp = op;
    t_nApplying = 0;
    try {
        Do(action, Context::kThread);
    } catch (const CListenerFailure&) {
        // A listener's failure ends the run that called it, as the registry promises.
    } catch (const CHostFailure&) {
        m_ops[static_cast<size_t>(op)].bHostFailureLeft = true;
    }
    m_ops[static_cast<size_t>(op)].nEndTick = ++m_nTick;
    t_nOp = -1;
}

void CScheduleWorld::Do(const Action& action, Context context) {
    switch (action.kind) {
        case ActionKind::kPush:
            Push(action.nArg);
            break;
        case ActionKind::kOnWork:
            if (CConfMsgHandlerMgr* pRegistry = Registry()) {
                pRegistry->OnWork();
            }
            break;
        case ActionKind::kFile:
            File(static_cast<size_t>(action.nArg));
            break;
        case ActionKind::kWithdraw:
            Withdraw(static_cast<size_t>(action.nArg));
            break;
        case ActionKind::kReadSwitch:
            ReadSwitch();
            break;
        case ActionKind::kMachineInfo:
            Request();
            break;
        case ActionKind::kSetEvent:
            Event(action.nArg).Set();
            break;
        case ActionKind::kWaitEvent:
            Event(action.nArg).Wait();
            break;
        case ActionKind::kThrow:
            if (context == Context::kHost) {
                ++m_ops[static_cast<size_t>(t_nOp)].nHostFailures;
                throw CHostFailure();
            }
            m_ops[static_cast<size_t>(t_nOp)].bListenerThrew = true;
            throw CListenerFailure();
        case ActionKind::kStop:
            Stop();
            break;
        case ActionKind::kStart:
            Start();
            break;
        case ActionKind::kRestart:
            Stop();
            Start();
            break;
    }
}

void CScheduleWorld::OnHostCall(int push, HostCall call) {
    for (size_t i = 0; i < m_pScenario->host.size(); ++i) {
        const HostScript& script = m_pScenario->host[i];
        if (m_scriptsDone[i] || script.nPush != push || script.call != call) {
            continue;
        }
        m_scriptsDone[i] = true;
        for (const Action& action : script.actions) {
            if (action.kind == ActionKind::kThrow && call == HostCall::kOnlineConf) {
                m_pushes[push].bOnlineConfThrew = true;
            }
            Do(action, Context::kHost);
        }
    }
}

void CScheduleWorld::Push(int push) {
    PushRecord& record = m_pushes[push];
    record.nDeliverer = t_nOp < 0 ? -1 : m_ops[static_cast<size_t>(t_nOp)].nThread;
    record.nEntryTick = ++m_nTick;
    if (!orvel_test::CFakeHost::Get().Deliver(kPushType, PushBody(push))) {
        record.bNoHandler = true;
        return;
    }
    record.bReturned = true;
    record.nExitTick = ++m_nTick;
}

void CScheduleWorld::File(size_t index) {
    CConfMsgHandlerMgr* const pRegistry = Registry();
    if (pRegistry == nullptr) {
        return;
    }
    ListenerRecord& record = m_listeners[index];
    record.id = pRegistry->AddMsgHandler(record.listener.get());
    record.nFiledTick = ++m_nTick;
}

void CScheduleWorld::Withdraw(size_t index) {
    CConfMsgHandlerMgr* const pRegistry = Registry();
    if (pRegistry == nullptr) {
        return;
    }
    ListenerRecord& record = m_listeners[index];
    record.nWithdrawTick = ++m_nTick;
    pRegistry->RemoveMsgHandler(record.id);
    record.bWithdrawn = true;
}

void CScheduleWorld::ReadSwitch() {
    std::string value;
    if (m_control && m_control->GetSwitchByKey("push", value) &&
        m_pushes.count(std::stoi(value)) == 0) {
        m_strangeAnswers.push_back("a switch query answered push " + value + ", which never began");
    }
}

void CScheduleWorld::Request() {
    if (orvel_test::CFakeHost::Get().Deliver(kRequestType, R"({"cmd_idx":"7","traceId":"t7"})")) {
        ++m_nRequests;
    }
}

void CScheduleWorld::Start() {
    if (m_control) {
        std::fprintf(stderr, "schedule world: a scenario starts a second module\n");
        std::abort();  // a mistake in the scenario's table
    }
    orvel_test::CFakeHost& host = orvel_test::CFakeHost::Get();
    m_control = std::make_unique<COrvelControlPrivate>();
    m_control->Init("orvel-schedule");
    NameModuleMutexes();
    m_nStartTick = ++m_nTick;
    m_nOnlineConfsBefore = host.OnlineConfs().size();
    m_nHttpsBefore = host.HttpsCalls().size();
}

void CScheduleWorld::Stop() {
    // The pointer is null before the module's destructor runs, so no other use begins.
    m_control.reset();
}

CConfMsgHandlerMgr* CScheduleWorld::Registry() {
    CConfMsgHandlerMgr* const pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    if (pRegistry == nullptr && m_control) {
        m_registryGone.push_back(
            "the registry was gone when a thread used it, while a module was started");
    }
    return pRegistry;
}

void CScheduleWorld::NameModuleMutexes() {
    CScheduleExplorer::NameMutex(CConfMsgHandlerMgrPeer::ReleaseMutex(), "registry release mutex");
    if (const CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance()) {
        CScheduleExplorer::NameMutex(CConfMsgHandlerMgrPeer::HandlerMutex(*pRegistry),
                                     "registry.m_handlerMutex");
        CScheduleExplorer::NameMutex(CConfMsgHandlerMgrPeer::AddMutex(*pRegistry),
                                     "registry.m_addMutex");
        CScheduleExplorer::NameMutex(CConfMsgHandlerMgrPeer::FreeMutex(*pRegistry),
                                     "registry.m_freeMutex");
    }
    CScheduleExplorer::NameMutex(COrvelControlPrivatePeer::ConfMutex(*m_control),
                                 "store.m_confMutex");
    if (const CPushClientConfProHandler* pHandler =
            COrvelControlPrivatePeer::PushHandler(*m_control)) {
        CScheduleExplorer::NameMutex(CPushClientConfProHandlerPeer::QueueMutex(*pHandler),
                                     "push handler.m_queueMutex");
    }
}

CScheduleEvent& CScheduleWorld::Event(int number) {
    if (number < 1 || number > kEvents) {
        std::fprintf(stderr, "schedule world: no event e%d\n", number);
        std::abort();  // a mistake in the scenario's table
    }
    return m_events[number - 1];
}

int CScheduleWorld::StorePush() {
    if (!m_control) {
        return 0;
    }
    const CScheduleExplorer::CQuiet quiet;
    std::string value;
    return m_control->GetSwitchByKey("push", value) ? std::stoi(value) : 0;
}

void CScheduleWorld::OnListenerCalled(size_t index) {
    if (m_bSettingUp) {
        return;
    }
    ListenerRecord& record = m_listeners[index];
    if (record.bWithdrawn) {
        m_callsAfterWithdrawal.push_back("L" + std::to_string(index) +
                                         " was called after its RemoveMsgHandler returned");
    }
    record.calls.push_back(Call{++m_nTick, StorePush()});
    const bool bFirst = !record.bReacted;
    record.bReacted = true;
    for (const Action& action : record.plan.reaction) {
        if (bFirst || action.kind == ActionKind::kReadSwitch) {
            Do(action, Context::kListener);
        }
    }
}

std::string CScheduleWorld::Broken(const std::string& text) {
    std::ostringstream out;
    out << text
        << "\n  pushes (by thread; entry, take-overs by the host, the first one, exit; in "
           "ticks):";
    for (const auto& entry : m_pushes) {
        const PushRecord& push = entry.second;
        out << " " << entry.first << " (T" << push.nDeliverer << "; " << Tick(push.nEntryTick)
            << ", " << push.nTakeOvers << "x, " << Tick(push.nAppliedTick) << ", "
            << (push.bNoHandler  ? "no handler"
                : push.bReturned ? std::to_string(push.nExitTick)
                                 : "threw")
            << ")";
    }
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        out << "\n  L" << i << " calls (tick, push seen):";
        for (const Call& call : m_listeners[i].calls) {
            out << " (" << call.nTick << ", " << call.nSeenPush << ")";
        }
    }
    return out.str();
}

std::string CScheduleWorld::Check() {
    using Invariant = std::string (CScheduleWorld::*)();
    static constexpr Invariant kInvariants[] = {
        &CScheduleWorld::RegistryKeptWhileStarted, &CScheduleWorld::NoCallAfterWithdrawal,
        &CScheduleWorld::EveryPushAppliedOnce,     &CScheduleWorld::NoHostFailureLost,
        &CScheduleWorld::EveryListenerHeard,       &CScheduleWorld::EffectsFromOnePush,
        &CScheduleWorld::LastCallSawFinalStore,    &CScheduleWorld::SwitchQueriesAnswerPushes,
        &CScheduleWorld::EveryRequestAnswered,
    };
    for (const Invariant invariant : kInvariants) {
        const std::string broken = (this->*invariant)();
        if (!broken.empty()) {
            return Broken(broken);
        }
    }
    return "";
}

std::string CScheduleWorld::RegistryKeptWhileStarted() {
    if (!m_registryGone.empty()) {
        return m_registryGone.front();
    }
    if (m_control && CSingleton<CConfMsgHandlerMgr>::GetInstance() == nullptr) {
        return "a module is started and CSingleton<CConfMsgHandlerMgr>::GetInstance() is null";
    }
    return "";
}

std::string CScheduleWorld::NoCallAfterWithdrawal() {
    return m_callsAfterWithdrawal.empty() ? "" : m_callsAfterWithdrawal.front();
}

std::string CScheduleWorld::EveryPushAppliedOnce() {
    // By thread: its pushes' take-overs in the order of their delivery.
    std::map<int, std::map<long, int>> delivered;
    for (const auto& entry : m_pushes) {
        const PushRecord& push = entry.second;
        if (push.bNoHandler) {
            continue;
        }
        if (push.nTakeOvers != 1) {
            return "push " + std::to_string(entry.first) + " was taken over by the host " +
                   std::to_string(push.nTakeOvers) + " times, not once";
        }
        delivered[push.nDeliverer][push.nEntryTick] = entry.first;
    }
    for (const auto& thread : delivered) {
        int previous = 0;
        for (const auto& entry : thread.second) {
            if (previous != 0 &&
                m_pushes[previous].nAppliedTick > m_pushes[entry.second].nAppliedTick) {
                return "T" + std::to_string(thread.first) + " delivered push " +
                       std::to_string(previous) + " before push " + std::to_string(entry.second) +
                       ", the host took them over the other way round";
            }
            previous = entry.second;
        }
    }
    return "";
}

std::string CScheduleWorld::NoHostFailureLost() {
    for (const OpRecord& op : m_ops) {
        if (op.nHostFailures > 0 && !op.bHostFailureLeft) {
            return "a host failure thrown during an operation of T" + std::to_string(op.nThread) +
                   " never left a handler";
        }
    }
    return "";
}

std::string CScheduleWorld::EveryListenerHeard() {
    auto appliedAt = [this](int push) { return push == 0 ? -1 : m_pushes[push].nAppliedTick; };
    for (const auto& entry : m_pushes) {
        const PushRecord& push = entry.second;
        if (push.bNoHandler || !push.bStoreApplied || push.nApplierOp < 0) {
            continue;
        }
        const OpRecord& cover = m_ops[static_cast<size_t>(push.nApplierOp)];
        if (cover.bListenerThrew) {
            continue;  // the run ended at the listener that threw
        }
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            const ListenerRecord& record = m_listeners[i];
            if (record.nFiledTick < 0 || record.nFiledTick > push.nEntryTick ||
                record.nWithdrawTick < cover.nEndTick) {
                continue;
            }
            bool bHeard = false;
            for (const Call& call : record.calls) {
                // After the push's effects, with its store or a later-applied one.
                bHeard = bHeard || (call.nTick > push.nAppliedTick &&
                                    appliedAt(call.nSeenPush) >= push.nAppliedTick);
            }
            if (!bHeard) {
                return "L" + std::to_string(i) + " was filed before push " +
                       std::to_string(entry.first) + " and never heard of it";
            }
        }
    }
    return "";
}

std::string CScheduleWorld::EffectsFromOnePush() {
    if (!m_control) {
        return "";
    }
    orvel_test::CFakeHost& host = orvel_test::CFakeHost::Get();
    const std::vector<std::map<std::string, std::string>> onlineConfs = host.OnlineConfs();
    int hostPush = 0;
    for (size_t i = m_nOnlineConfsBefore; i < onlineConfs.size(); ++i) {
        const int push = PushOf(onlineConfs[i]);
        hostPush = m_pushes[push].bOnlineConfThrew ? hostPush : push;
    }
    if (hostPush == 0) {
        return "";
    }
    const int store = StorePush();
    const std::vector<bool> https = host.HttpsCalls();
    const bool bHttpsSet = https.size() > m_nHttpsBefore;
    if (hostPush != store || !bHttpsSet || https.back() != HttpsOf(store)) {
        return "the host holds push " + std::to_string(hostPush) + ", the switch store push " +
               std::to_string(store) + ", HTTPS is " +
               (!bHttpsSet     ? "untouched"
                : https.back() ? "on"
                               : "off");
    }
    return "";
}

std::string CScheduleWorld::LastCallSawFinalStore() {
    if (!m_control) {
        return "";
    }
    const int store = StorePush();
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        const ListenerRecord& record = m_listeners[i];
        if (!record.calls.empty() && record.calls.back().nTick > m_nStartTick &&
            record.nWithdrawTick == LONG_MAX && record.calls.back().nSeenPush != store) {
            return "L" + std::to_string(i) + " last saw push " +
                   std::to_string(record.calls.back().nSeenPush) + ", the store holds " +
                   std::to_string(store);
        }
    }
    return "";
}

std::string CScheduleWorld::SwitchQueriesAnswerPushes() {
    return m_strangeAnswers.empty() ? "" : m_strangeAnswers.front();
}

std::string CScheduleWorld::EveryRequestAnswered() {
    int replies = 0;
    for (const orvel_test::SentMessage& sent : orvel_test::CFakeHost::Get().Sent()) {
        replies += sent.type == "T_MSG_MACHINE_INFO_RSP" ? 1 : 0;
    }
    if (replies != m_nRequests) {
        return std::to_string(m_nRequests) + " requests got " + std::to_string(replies) +
               " replies";
    }
    return "";
}

}  // namespace orvel_schedule
