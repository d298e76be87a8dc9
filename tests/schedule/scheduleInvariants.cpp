// The invariants of CScheduleWorld, one function each, as scheduleWorld.h lists them: the
// one checked at every host call reports what is broken there; the others, checked after a
// schedule, return "" or what is broken. Each text opens with the invariant's name.

#include <algorithm>
#include <string>

#include "confMsgHandlerMgr.h"
#include "fakeHost.h"
#include "scheduleExplorer.h"
#include "scheduleWorld.h"

namespace orvel_schedule {

namespace {

std::string PushName(int push) { return "push " + std::to_string(push); }

}  // namespace

void CScheduleWorld::NoLockHeldAtHostCall(const std::string& call) {
    const int thread = ThisThread();
    if (thread < 0 || m_bSettingUp) {
        return;
    }
    bool bInListener = false;
    for (const FrameRecord& record : m_frames[static_cast<size_t>(thread)]) {
        bInListener = bInListener || record.frame == Frame::kListener;
    }
    const bool bPushCall = call == "online_conf" || call == "https";
    for (const std::string& name : CScheduleExplorer::HeldByThisThread()) {
        if (name == "store.m_confMutex" && call == "remove_handler") {
            continue;
        }
        if (name == "registry.m_handlerMutex" && !bPushCall &&
            (bInListener || call == "OnConfMsg")) {
            continue;
        }
        CScheduleExplorer::ReportFault("NoLockHeldAtHostCall: T" + std::to_string(thread) +
                                       " holds " + name + " at the host's " + call +
                                       (bPushCall ? " of a push" : ""));
        return;
    }
}

std::string CScheduleWorld::RegistryKeptWhileStarted() {
    if (!m_registryGone.empty()) {
        return "RegistryKeptWhileStarted: " + m_registryGone.front();
    }
    if (m_control && CSingleton<CConfMsgHandlerMgr>::GetInstance() == nullptr) {
        return "RegistryKeptWhileStarted: a module is started and "
               "CSingleton<CConfMsgHandlerMgr>::GetInstance() is null";
    }
    return "";
}

std::string CScheduleWorld::NoCallAfterWithdrawal() {
    return m_callsAfterWithdrawal.empty()
               ? ""
               : "NoCallAfterWithdrawal: " + m_callsAfterWithdrawal.front();
}

std::string CScheduleWorld::PushesAppliedInArrivalOrder() {
    // By module: the pushes it applied, by the tick of their online-configuration call.
    std::map<int, std::map<long, int>> applied;
    for (const auto& entry : m_pushes) {
        const PushRecord& push = entry.second;
        if (push.nOnlineConfs > 1) {
            return "PushesAppliedInArrivalOrder: " + PushName(entry.first) +
                   " reached the host's online-configuration call " +
                   std::to_string(push.nOnlineConfs) + " times";
        }
        if (push.nOnlineConfs == 1) {
            if (push.nArrivalTick == LONG_MAX) {
                return "PushesAppliedInArrivalOrder: " + PushName(entry.first) +
                       " was applied and never entered a push handler's queue lock";
            }
            applied[push.nArrivalModule][push.nAppliedTick] = entry.first;
        }
    }
    for (const auto& module : applied) {
        int previous = 0;
        for (const auto& entry : module.second) {
            const int push = entry.second;
            if (previous != 0 && m_pushes[previous].nArrivalTick > m_pushes[push].nArrivalTick) {
                return "PushesAppliedInArrivalOrder: module " + std::to_string(module.first) +
                       " applied " + PushName(push) + " after " + PushName(previous) +
                       ", which arrived after it";
            }
            previous = push;
        }
    }
    return "";
}

std::string CScheduleWorld::LastPushApplied() {
    std::map<int, int> last;  // module: the push that arrived last
    for (const auto& entry : m_pushes) {
        const PushRecord& push = entry.second;
        if (push.nArrivalTick == LONG_MAX) {
            continue;
        }
        const auto it = last.find(push.nArrivalModule);
        if (it == last.end() || m_pushes[it->second].nArrivalTick < push.nArrivalTick) {
            last[push.nArrivalModule] = entry.first;
        }
    }
    for (const auto& entry : last) {
        const ModuleRecord& module = m_modules[static_cast<size_t>(entry.first)];
        if (m_pushes[entry.second].nOnlineConfs == 0 && module.nStopTick == LONG_MAX) {
            return "LastPushApplied: " + PushName(entry.second) + " arrived last at module " +
                   std::to_string(entry.first) + ", which is still started, and was never applied";
        }
    }
    return "";
}

std::string CScheduleWorld::NoHostFailureLost() {
    for (const OpRecord& op : m_ops) {
        if (op.nHostFailures > 0 && !op.bFailureLeft) {
            return "NoHostFailureLost: a host failure thrown during an operation of T" +
                   std::to_string(op.nThread) + " never left a handler";
        }
    }
    return "";
}

std::string CScheduleWorld::EveryListenerHeard() {
    auto appliedAt = [this](int push) { return push == 0 ? -1 : m_pushes[push].nAppliedTick; };
    // By module, the ticks at which its pushes took effect, in order.
    std::map<int, std::vector<long>> appliedTicks;
    for (const auto& entry : m_pushes) {
        if (entry.second.nOnlineConfs > 0) {
            appliedTicks[entry.second.nArrivalModule].push_back(entry.second.nAppliedTick);
        }
    }
    for (auto& module : appliedTicks) {
        std::sort(module.second.begin(), module.second.end());
    }
    for (const auto& entry : m_pushes) {
        const PushRecord& push = entry.second;
        if (push.nOnlineConfs == 0 || !push.bStoreApplied || push.bOnlineConfThrew ||
            push.bHttpsThrew || push.nApplierOp < 0) {
            continue;
        }
        const std::vector<long>& ticks = appliedTicks[push.nArrivalModule];
        const auto later = std::upper_bound(ticks.begin(), ticks.end(), push.nAppliedTick);
        const long nextTick = later == ticks.end() ? LONG_MAX : *later;
        const OpRecord& cover = m_ops[static_cast<size_t>(push.nApplierOp)];
        const long windowEnd = std::min(nextTick, cover.nEndTick);
        bool bFailureInWindow = false;
        for (const long tick : m_failureTicks) {
            bFailureInWindow = bFailureInWindow || (tick > push.nAppliedTick && tick < windowEnd);
        }
        const int registry = m_modules[static_cast<size_t>(push.nArrivalModule)].nRegistry;
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            const ListenerRecord& record = m_listeners[i];
            if (record.nRegistry != registry || record.nFiledTick < 0 ||
                record.nFiledTick > push.nArrivalTick || record.nWithdrawTick < cover.nEndTick) {
                continue;
            }
            bool bInWindow = false;
            bool bLater = false;
            for (const Call& call : record.calls) {
                // After the push's effects, with its store or a later one (a call while
                // another module is started sees that module's store).
                const bool bHeard = call.nTick > push.nEffectsTick &&
                                    (call.nModule != push.nArrivalModule ||
                                     appliedAt(call.nSeenPush) >= push.nAppliedTick);
                bInWindow = bInWindow || (bHeard && call.nTick < nextTick);
                bLater = bLater || bHeard;
            }
            if (bInWindow || (bFailureInWindow && (bLater || nextTick == LONG_MAX))) {
                continue;
            }
            return "EveryListenerHeard: L" + std::to_string(i) + " was filed before " +
                   PushName(entry.first) + " arrived and " +
                   (bLater ? "heard of it only after the next push took effect"
                           : "never heard of it");
        }
    }
    return "";
}

std::string CScheduleWorld::EffectsFromOnePush() {
    if (!m_control) {
        return "";
    }
    int hostPush = 0;
    for (const HostRecord& call : m_onlineConfCalls) {
        if (call.nModule == m_nModule && !m_pushes[call.nPush].bOnlineConfThrew) {
            hostPush = call.nPush;
        }
    }
    if (hostPush == 0) {
        return "";
    }
    const int store = StorePush();
    const HostRecord* pHttps = nullptr;
    for (const HostRecord& call : m_httpsCalls) {
        if (call.nModule == m_nModule) {
            pHttps = &call;
        }
    }
    if (hostPush != store || pHttps == nullptr || pHttps->bHttpsOn != HttpsOf(store)) {
        return "EffectsFromOnePush: the host holds push " + std::to_string(hostPush) +
               ", the switch store push " + std::to_string(store) + ", HTTPS is " +
               (pHttps == nullptr  ? "untouched"
                : pHttps->bHttpsOn ? "on"
                                   : "off");
    }
    return "";
}

std::string CScheduleWorld::LastCallSawFinalStore() {
    if (!m_control) {
        return "";
    }
    const int store = StorePush();
    if (store != 0) {
        for (const long tick : m_failureTicks) {
            if (tick > m_pushes[store].nAppliedTick) {
                return "";  // a failure may have ended the last run early
            }
        }
    }
    const ModuleRecord& module = m_modules[static_cast<size_t>(m_nModule)];
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        const ListenerRecord& record = m_listeners[i];
        const Call* pLast = nullptr;
        for (const Call& call : record.calls) {
            if (call.nModule == m_nModule && call.nTick > module.nStartTick) {
                pLast = &call;
            }
        }
        if (pLast != nullptr && record.nWithdrawTick == LONG_MAX && pLast->nSeenPush != store) {
            return "LastCallSawFinalStore: L" + std::to_string(i) + " last saw push " +
                   std::to_string(pLast->nSeenPush) + ", the store holds " + std::to_string(store);
        }
    }
    return "";
}

std::string CScheduleWorld::SwitchQueriesAnswerPushes() {
    return m_strangeAnswers.empty() ? "" : "SwitchQueriesAnswerPushes: " + m_strangeAnswers.front();
}

std::string CScheduleWorld::EveryRequestAnswered() {
    int replies = 0;
    for (const orvel_test::SentMessage& sent : orvel_test::CFakeHost::Get().Sent()) {
        replies += sent.type == "T_MSG_MACHINE_INFO_RSP" ? 1 : 0;
    }
    if (replies != m_nRequests) {
        return "EveryRequestAnswered: " + std::to_string(m_nRequests) + " requests got " +
               std::to_string(replies) + " replies";
    }
    return "";
}

}  // namespace orvel_schedule
