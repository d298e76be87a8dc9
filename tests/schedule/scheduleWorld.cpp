#include "scheduleWorld.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "confMsgHandlerMgr.h"
#include "control/orvelControlPrivate.h"
#include "fakeHost.h"
#include "protocol/pushClientConfProHandler.h"

namespace orvel_schedule {

namespace {

const char kPushType[] = "T_MSG_PUSH_CLIENT_CONF";
const char kRequestType[] = "T_MSG_MACHINE_INFO";

// What a listener of reaction kThrow throws; the operation that delivered it catches it.
class CListenerFailure : public std::runtime_error {
public:
    CListenerFailure() : std::runtime_error("listener failure") {}
};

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

// The pushes whose delivery is in progress on this thread, outermost first.
thread_local std::vector<int> t_delivering;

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
    m_pushes.clear();
    m_nRequests = 0;
    m_broken.clear();
    m_bHostPushed = false;

    m_control = std::make_unique<COrvelControlPrivate>();
    m_control->Init("orvel-schedule");
    m_pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    CScheduleExplorer::NameMutexesIn(m_pRegistry, sizeof(CConfMsgHandlerMgr), "registry",
                                     {"m_handlerMutex", "m_addMutex", "m_freeMutex"});
    CScheduleExplorer::NameMutexesIn(m_control.get(), sizeof(COrvelControlPrivate), "store",
                                     {"m_confMutex"});
    CScheduleExplorer::NameMutexesIn(host.Handlers()[kPushType], sizeof(CPushClientConfProHandler),
                                     "push handler", {"m_queueMutex"});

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
            m_pRegistry->OnWork();
        }
    }
    m_bSettingUp = false;
    m_nTick = 0;  // ticks count from the threads' start; setup's filings come before it
    for (ListenerRecord& record : m_listeners) {
        if (record.plan.filed != Filed::kNot) {
            record.nFiledTick = 0;
        }
    }

    // The host's take-over is a push's first effect: the order of the take-overs is the
    // order in which pushes are applied.
    host.SetOnlineConfHook([this](const std::map<std::string, std::string>& conf) {
        const int push = PushOf(conf);
        m_pushes[push].nAppliedTick = ++m_nTick;
        m_pushes[push].bHandedOver =
            std::find(t_delivering.begin(), t_delivering.end(), push) == t_delivering.end();
        const HostPush& hostPush = m_pScenario->hostPush;
        if (hostPush.nOuter != 0 && !m_bHostPushed && push == hostPush.nOuter) {
            m_bHostPushed = true;
            Push(hostPush.nInner);
        }
    });

    ThreadBodies bodies;
    for (const std::vector<Op>& ops : scenario.threads) {
        bodies.push_back([this, &ops] {
            for (const Op& op : ops) {
                Run(op);
            }
        });
    }
    return bodies;
}

void CScheduleWorld::Teardown() {
    m_control.reset();  // stops the module: handlers off, registry released
    orvel_test::ResetRegistrySingleton();
    orvel_test::CFakeHost::Get().Reset();
    m_pRegistry = nullptr;
}

void CScheduleWorld::Run(const Op& op) {
    try {
        switch (op.kind) {
            case OpKind::kPush:
                Push(op.nArg);
                break;
            case OpKind::kOnWork:
                m_pRegistry->OnWork();
                break;
            case OpKind::kFile:
                File(static_cast<size_t>(op.nArg));
                break;
            case OpKind::kWithdraw:
                Withdraw(static_cast<size_t>(op.nArg));
                break;
            case OpKind::kReadSwitch:
                ReadSwitch();
                break;
            case OpKind::kMachineInfo:
                ++m_nRequests;
                orvel_test::CFakeHost::Get().Deliver(kRequestType,
                                                     R"({"cmd_idx":"7","traceId":"t7"})");
                break;
        }
    } catch (const CListenerFailure&) {
        // A listener's failure ends the run that called it, as the registry promises.
    }
}

void CScheduleWorld::Push(int push) {
    PushRecord& record = m_pushes[push];
    record.nEntryTick = ++m_nTick;
    t_delivering.push_back(push);
    struct CPop {
        ~CPop() { t_delivering.pop_back(); }  // also when a listener's exception leaves
    } pop;
    orvel_test::CFakeHost::Get().Deliver(kPushType, PushBody(push));
    record.bReturned = true;
    record.nExitTick = ++m_nTick;
}

void CScheduleWorld::File(size_t index) {
    ListenerRecord& record = m_listeners[index];
    record.id = m_pRegistry->AddMsgHandler(record.listener.get());
    record.nFiledTick = ++m_nTick;
}

void CScheduleWorld::Withdraw(size_t index) {
    ListenerRecord& record = m_listeners[index];
    record.nWithdrawTick = ++m_nTick;
    m_pRegistry->RemoveMsgHandler(record.id);
    record.bWithdrawn = true;
}

void CScheduleWorld::ReadSwitch() {
    std::string value;
    if (m_control->GetSwitchByKey("push", value) && m_pushes.count(std::stoi(value)) == 0) {
        m_broken.push_back("a switch query answered push " + value + ", which never began");
    }
}

int CScheduleWorld::StorePush() {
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
        m_broken.push_back("L" + std::to_string(index) +
                           " was called after its RemoveMsgHandler returned");
    }
    record.calls.push_back(Call{++m_nTick, StorePush()});
    if (record.plan.reaction == Reaction::kReadSwitch) {
        ReadSwitch();
        return;
    }
    if (record.bReacted) {
        return;
    }
    record.bReacted = true;
    switch (record.plan.reaction) {
        case Reaction::kNone:
        case Reaction::kReadSwitch:
            break;
        case Reaction::kPush:
            Push(record.plan.nArg);
            break;
        case Reaction::kOnWork:
            m_pRegistry->OnWork();
            break;
        case Reaction::kFile:
            File(static_cast<size_t>(record.plan.nArg));
            break;
        case Reaction::kWithdrawSelf:
            Withdraw(index);
            break;
        case Reaction::kWithdrawOther:
            Withdraw(static_cast<size_t>(record.plan.nArg));
            break;
        case Reaction::kThrow:
            throw CListenerFailure();
    }
}

std::string CScheduleWorld::Broken(const std::string& text) {
    std::ostringstream out;
    out << text << "\n  pushes (entry, take-over by the host, exit; in ticks):";
    for (const auto& entry : m_pushes) {
        const PushRecord& push = entry.second;
        out << " " << entry.first << " (" << push.nEntryTick << ", "
            << (push.nAppliedTick == LONG_MAX ? "never" : std::to_string(push.nAppliedTick)) << ", "
            << (push.bReturned ? std::to_string(push.nExitTick) : "threw") << ")";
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
    if (!m_broken.empty()) {
        return Broken(m_broken.front());
    }
    orvel_test::CFakeHost& host = orvel_test::CFakeHost::Get();
    const int store = StorePush();
    const std::vector<std::map<std::string, std::string>> onlineConfs = host.OnlineConfs();
    if (!onlineConfs.empty()) {
        const int hostPush = PushOf(onlineConfs.back());
        const std::vector<bool> https = host.HttpsCalls();
        if (hostPush != store || https.empty() || https.back() != HttpsOf(store)) {
            return Broken("the host holds push " + std::to_string(hostPush) +
                          ", the switch store push " + std::to_string(store) + ", HTTPS is " +
                          (https.empty()  ? "untouched"
                           : https.back() ? "on"
                                          : "off"));
        }
    }
    auto appliedAt = [this](int push) { return push == 0 ? -1 : m_pushes[push].nAppliedTick; };
    for (const auto& entry : m_pushes) {
        const PushRecord& push = entry.second;
        if (!push.bReturned) {
            continue;  // a listener threw out of it: the run ended there
        }
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            const ListenerRecord& record = m_listeners[i];
            // A push handed over returns before it is applied: its run comes later, and a
            // withdrawal until then may keep the listener from hearing of it.
            const long nHeardBy = push.bHandedOver ? LONG_MAX : push.nExitTick;
            if (record.nFiledTick < 0 || record.nFiledTick > push.nEntryTick ||
                record.nWithdrawTick < nHeardBy) {
                continue;
            }
            bool bHeard = false;
            for (const Call& call : record.calls) {
                // After the push's effects, with its store or a later-applied one.
                bHeard = bHeard || (call.nTick > push.nAppliedTick &&
                                    appliedAt(call.nSeenPush) >= push.nAppliedTick);
            }
            if (!bHeard) {
                return Broken("L" + std::to_string(i) + " was filed before push " +
                              std::to_string(entry.first) + " and never heard of it");
            }
        }
    }
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        const ListenerRecord& record = m_listeners[i];
        if (!record.calls.empty() && record.nWithdrawTick == LONG_MAX &&
            record.calls.back().nSeenPush != store) {
            return Broken("L" + std::to_string(i) + " last saw push " +
                          std::to_string(record.calls.back().nSeenPush) + ", the store holds " +
                          std::to_string(store));
        }
    }
    int replies = 0;
    for (const orvel_test::SentMessage& sent : host.Sent()) {
        replies += sent.type == "T_MSG_MACHINE_INFO_RSP" ? 1 : 0;
    }
    if (replies != m_nRequests) {
        return Broken(std::to_string(m_nRequests) + " requests got " + std::to_string(replies) +
                      " replies");
    }
    return "";
}

}  // namespace orvel_schedule
