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
    if (thread < 0 || m_state.bSettingUp) {
        return;
    }
    bool bInListener = false;
    for (const FrameRecord& record : m_state.frames[static_cast<size_t>(thread)]) {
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
    if (!m_state.registryGone.empty()) {
        return "RegistryKeptWhileStarted: " + m_state.registryGone.front();
    }
    if (!m_state.live.empty() && CSingleton<CConfMsgHandlerMgr>::GetInstance() == nullptr) {
        return "RegistryKeptWhileStarted: a module is started and "
               "CSingleton<CConfMsgHandlerMgr>::GetInstance() is null";
    }
    return "";
}

std::string CScheduleWorld::NoCallAfterWithdrawal() {
    return m_state.callsAfterWithdrawal.empty()
               ? ""
               : "NoCallAfterWithdrawal: " + m_state.callsAfterWithdrawal.front();
}

std::string CScheduleWorld::PushesAppliedInArrivalOrder() {
    // The pushes of every module, by the tick of their online-configuration call: one
    // order for the process.
    std::map<long, int> applied;
    for (const auto& entry : m_state.pushes) {
        const PushRecord& push = entry.second;
        if (push.nOnlineConfs > 1) {
            return "PushesAppliedInArrivalOrder: " + PushName(entry.first) +
                   " reached the host's online-configuration call " +
                   std::to_string(push.nOnlineConfs) + " times";
        }
        if (push.nOnlineConfs == 1) {
            if (push.nArrivalTick == LONG_MAX) {
                return "PushesAppliedInArrivalOrder: " + PushName(entry.first) +
                       " was applied and never entered the push sequence's lock";
            }
            applied[push.nAppliedTick] = entry.first;
        }
    }
    int previous = 0;
    for (const auto& entry : applied) {
        const int push = entry.second;
        if (previous != 0 &&
            m_state.pushes[previous].nArrivalTick > m_state.pushes[push].nArrivalTick) {
            return "PushesAppliedInArrivalOrder: the host got " + PushName(push) + " (module " +
                   std::to_string(m_state.pushes[push].nArrivalModule) + ") after " +
                   PushName(previous) + " (module " +
                   std::to_string(m_state.pushes[previous].nArrivalModule) +
                   "), which arrived after it";
        }
        previous = push;
    }
    return "";
}

std::string CScheduleWorld::LastPushApplied() {
    for (const LiveModule& live : m_state.live) {
        const std::string broken = LastPushAppliedTo(live.nNumber);
        if (!broken.empty()) {
            return broken;
        }
    }
    return "";
}

std::string CScheduleWorld::LastPushAppliedTo(int nModule) {
    // A module started at the end: the push that arrived last at it.
    int last = 0;
    for (const auto& entry : m_state.pushes) {
        const PushRecord& push = entry.second;
        if (push.nArrivalTick != LONG_MAX && push.nArrivalModule == nModule &&
            (last == 0 || m_state.pushes[last].nArrivalTick < push.nArrivalTick)) {
            last = entry.first;
        }
    }
    if (last == 0) {
        return "";
    }
    const PushRecord& push = m_state.pushes[last];
    if (push.nOnlineConfs == 0) {
        return "LastPushApplied: " + PushName(last) + " arrived last at module " +
               std::to_string(nModule) + ", which is still started, and was never applied";
    }
    const int store = StorePushOf(nModule);
    if (!push.bOnlineConfThrew && store != last) {
        return "LastPushApplied: " + PushName(last) + " arrived last at module " +
               std::to_string(nModule) + ", and its store holds " +
               (store == 0 ? std::string("nothing") : PushName(store));
    }
    return "";
}

std::string CScheduleWorld::NoHostFailureLost() {
    for (const OpRecord& op : m_state.ops) {
        if (op.nHostFailures > 0 && !op.bFailureLeft) {
            return "NoHostFailureLost: a host failure thrown during an operation of T" +
                   std::to_string(op.nThread) + " never left a handler";
        }
    }
    return "";
}

std::string CScheduleWorld::EveryListenerHeard() {
    auto appliedAt = [this](int push) {
        return push == 0 ? -1 : m_state.pushes[push].nAppliedTick;
    };
    // By module, the ticks at which its pushes took effect, in order.
    std::map<int, std::vector<long>> appliedTicks;
    for (const auto& entry : m_state.pushes) {
        if (entry.second.nOnlineConfs > 0) {
            appliedTicks[entry.second.nArrivalModule].push_back(entry.second.nAppliedTick);
        }
    }
    for (auto& module : appliedTicks) {
        std::sort(module.second.begin(), module.second.end());
    }
    for (const auto& entry : m_state.pushes) {
        const PushRecord& push = entry.second;
        if (push.nOnlineConfs == 0 || !push.bStoreApplied || push.bOnlineConfThrew ||
            push.bHttpsThrew || push.nApplierOp < 0) {
            continue;
        }
        const std::vector<long>& ticks = appliedTicks[push.nArrivalModule];
        const auto later = std::upper_bound(ticks.begin(), ticks.end(), push.nAppliedTick);
        const long nextTick = later == ticks.end() ? LONG_MAX : *later;
        const OpRecord& cover = m_state.ops[static_cast<size_t>(push.nApplierOp)];
        if (m_state.modules[static_cast<size_t>(push.nArrivalModule)].nStopTick < cover.nEndTick) {
            // Its module's stop began while it was applied: the stop may free the registry,
            // and the listeners with it, before they are told.
            continue;
        }
        const long windowEnd = std::min(nextTick, cover.nEndTick);
        // The end of the operation that applied the next push, whose run a listener passed
        // over by a failure hears instead, unless it is withdrawn first.
        long nextEnd = LONG_MAX;
        for (const auto& other : m_state.pushes) {
            if (nextTick != LONG_MAX && other.second.nAppliedTick == nextTick &&
                other.second.nApplierOp >= 0) {
                nextEnd = m_state.ops[static_cast<size_t>(other.second.nApplierOp)].nEndTick;
            }
        }
        bool bFailureInWindow = false;
        for (const long tick : m_state.failureTicks) {
            bFailureInWindow = bFailureInWindow || (tick > push.nAppliedTick && tick < windowEnd);
        }
        const int registry = m_state.modules[static_cast<size_t>(push.nArrivalModule)].nRegistry;
        for (size_t i = 0; i < m_state.listeners.size(); ++i) {
            const ListenerRecord& record = m_state.listeners[i];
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
            if (bInWindow || (bFailureInWindow &&
                              (bLater || nextTick == LONG_MAX || record.nWithdrawTick < nextEnd))) {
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
    // The host's own state, whichever module made its calls: its online configuration (the
    // last one it took without failing) and its HTTPS switch come from the newest push that
    // was applied, of any module: the one that arrived last.
    if (m_state.live.empty()) {
        return "";
    }
    int newest = 0;
    for (const auto& entry : m_state.pushes) {
        const PushRecord& push = entry.second;
        if (push.nOnlineConfs > 0 && !push.bOnlineConfThrew &&
            (newest == 0 || push.nArrivalTick > m_state.pushes[newest].nArrivalTick)) {
            newest = entry.first;
        }
    }
    if (newest == 0) {
        return "";
    }
    int hostPush = 0;
    for (const HostRecord& call : m_state.onlineConfCalls) {
        if (!m_state.pushes[call.nPush].bOnlineConfThrew) {
            hostPush = call.nPush;
        }
    }
    const PushRecord& push = m_state.pushes[newest];
    const HostRecord* pHttps = m_state.httpsCalls.empty() ? nullptr : &m_state.httpsCalls.back();
    // A push whose module stopped before its store was written sets no HTTPS switch, and
    // one whose SetHttpsEnable failed may have left the switch as it was.
    const bool bHttpsKnown = push.bStoreApplied && !push.bHttpsThrew;
    if (hostPush != newest ||
        (bHttpsKnown && (pHttps == nullptr || pHttps->bHttpsOn != HttpsOf(newest)))) {
        return "EffectsFromOnePush: the host holds push " + std::to_string(hostPush) +
               ", the newest push applied is push " + std::to_string(newest) + ", HTTPS is " +
               (pHttps == nullptr  ? "untouched"
                : pHttps->bHttpsOn ? "on (push " + std::to_string(pHttps->nPush) + ")"
                                   : "off (push " + std::to_string(pHttps->nPush) + ")");
    }
    return "";
}

void CScheduleWorld::RegistryFreedWhenUnheld() {
    if (m_state.live.empty() && ReferencesHeld() == 0) {
        CScheduleExplorer::ExpectFreed(CSingleton<CConfMsgHandlerMgr>::GetInstance(),
                                       "the registry, with no module started and no run left");
    }
}

std::string CScheduleWorld::LastCallSawFinalStore() {
    if (m_state.live.empty()) {
        return "";
    }
    const int store = StorePush();
    if (store != 0) {
        for (const long tick : m_state.failureTicks) {
            if (tick > m_state.pushes[store].nAppliedTick) {
                return "";  // a failure may have ended the last run early
            }
        }
    }
    const int newest = NewestNumber();
    const ModuleRecord& module = m_state.modules[static_cast<size_t>(newest)];
    for (size_t i = 0; i < m_state.listeners.size(); ++i) {
        const ListenerRecord& record = m_state.listeners[i];
        const Call* pLast = nullptr;
        for (const Call& call : record.calls) {
            if (call.nModule == newest && call.nTick > module.nStartTick) {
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
    return m_state.strangeAnswers.empty()
               ? ""
               : "SwitchQueriesAnswerPushes: " + m_state.strangeAnswers.front();
}

std::string CScheduleWorld::EveryRequestAnswered() {
    int replies = 0;
    for (const orvel_test::SentMessage& sent : orvel_test::CFakeHost::Get().Sent()) {
        replies += sent.type == "T_MSG_MACHINE_INFO_RSP" ? 1 : 0;
    }
    if (replies != m_state.nRequests) {
        return "EveryRequestAnswered: " + std::to_string(m_state.nRequests) + " requests got " +
               std::to_string(replies) + " replies";
    }
    return "";
}

std::string CScheduleWorld::QueuedPushDroppedAtStop() {
    for (const auto& entry : m_state.pushes) {
        const PushRecord& push = entry.second;
        if (push.nOnlineConfs == 0 || push.nArrivalModule == 0) {
            continue;
        }
        const ModuleRecord& module = m_state.modules[static_cast<size_t>(push.nArrivalModule)];
        if (push.nArrivalTick < module.nStopTick && module.nStopEndTick < push.nAppliedTick &&
            push.nApplierThread == module.nStopThread && push.nApplierThread >= 0) {
            return "QueuedPushDroppedAtStop: " + PushName(entry.first) + " waited at module " +
                   std::to_string(push.nArrivalModule) + " while T" +
                   std::to_string(module.nStopThread) +
                   " stopped it, and reached the host on that thread after the stop";
        }
    }
    return "";
}

}  // namespace orvel_schedule
