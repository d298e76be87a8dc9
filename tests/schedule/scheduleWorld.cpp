#include "scheduleWorld.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "confMsgHandlerMgr.h"
#include "control/orvelControlPrivate.h"
#include "fakeHost.h"
#include "peers/confMsgHandlerMgrPeer.h"
#include "peers/orvelControlPrivatePeer.h"
#include "peers/pushSequencePeer.h"

// Defined by the module in the explorer's build (ORVEL_SCHEDULE_ATOMICS): no run in
// progress, no release owed.
void OrvelResetRegistryRuns();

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

// The scenario thread this is (-1 on the driving thread); the top-level operation it is in
// (an index of m_state.ops, -1 outside one); and the push whose online-configuration call came
// last on it, which the HTTPS switch that follows is read from.
thread_local int t_nThread = -1;

// What the reduction knows the world's shared records by: the same in every schedule, as
// the records' own addresses are not.
char g_frameKeys[CScheduleExplorer::kMaxThreads];
char g_listenerKeys[64];

const void* ListenerKey(size_t index) { return &g_listenerKeys[index % sizeof(g_listenerKeys)]; }
thread_local int t_nOp = -1;
thread_local int t_nApplying = 0;

// Push n sets "push" to n and HTTPS as HttpsOf says.
std::string PushBody(int push) {
    return R"({"client_conf":{"push":")" + std::to_string(push) + R"(","https_enable":")" +
           (CScheduleWorld::HttpsOf(push) ? "1" : "0") + R"("}})";
}

int PushOf(const std::map<std::string, std::string>& conf) {
    const auto it = conf.find("push");
    return it == conf.end() ? 0 : std::stoi(it->second);
}

}  // namespace

// A frame of the calling scenario thread for as long as the object lives, an exception
// included; nothing on the driving thread.
class CScheduleWorld::CFrame {
public:
    CFrame(CScheduleWorld& world, Frame frame, int nModule, int nPush = 0, bool bRun = false)
        : m_world(world), m_bPushed(t_nThread >= 0) {
        if (m_bPushed) {
            FrameRecord record{frame, nModule};
            record.nPush = nPush;
            record.bRun = bRun;
            std::vector<FrameRecord>& frames =
                m_world.m_state.frames[static_cast<size_t>(t_nThread)];
            CScheduleExplorer::Touch(&g_frameKeys[t_nThread], true);  // others' rules look at it
            frames.push_back(record);
        }
    }
    ~CFrame() {
        if (m_bPushed) {
            CScheduleExplorer::Touch(&g_frameKeys[t_nThread], true);
            m_world.m_state.frames[static_cast<size_t>(t_nThread)].pop_back();
        }
    }
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;

private:
    CScheduleWorld& m_world;
    const bool m_bPushed;
};

int CScheduleWorld::ThisThread() { return t_nThread; }

CScheduleWorld& CScheduleWorld::Get() {
    static CScheduleWorld world;
    return world;
}

bool CScheduleWorld::CScriptedListener::OnConfMsg() {
    CScheduleWorld::Get().OnListenerCalled(m_index);
    return true;
}

ExploreResult CScheduleWorld::Explore(const Scenario& scenario, long nMaxSchedules) {
    ExploreOptions options;
    options.nPreemptionBound = scenario.nPreemptionBound;
    options.nMaxSchedules = nMaxSchedules;
    return ExploreWith(scenario, options);
}

ExploreResult CScheduleWorld::Replay(const Scenario& scenario, const std::string& choices) {
    ExploreOptions options;
    options.bReplay = true;
    options.strReplay = choices;
    return ExploreWith(scenario, options);
}

ExploreResult CScheduleWorld::ExploreWith(const Scenario& scenario, const ExploreOptions& given) {
    ExploreOptions options = given;
    options.bEventCyclesIllFormed = true;  // the host's own deadlock
    CScheduleWorld& world = Get();
    CScheduleExplorer::SetAcquireHook([&world](const void* pMutex) { world.OnAcquired(pMutex); });
    const ExploreResult result = CScheduleExplorer::Explore(
        options, [&] { return world.Setup(scenario); }, [&] { return world.Check(); },
        [&] { world.Teardown(); });
    CScheduleExplorer::SetAcquireHook(nullptr);
    return result;
}

ThreadBodies CScheduleWorld::Setup(const Scenario& scenario) {
    orvel_test::CFakeHost& host = orvel_test::CFakeHost::Get();
    host.Reset();
    orvel_test::ResetRegistrySingleton();
    CPushSequencePeer::Reset();  // a schedule cut off while a push applied leaves it so
    OrvelResetRegistryRuns();    // and one cut off inside a run leaves the run count
    m_state = ScheduleState();
    m_state.pScenario = &scenario;
    m_state.frames.assign(scenario.threads.size(), {});
    m_state.references.assign(scenario.threads.size(), 0);
    m_state.scriptsDone.assign(scenario.host.size(), false);
    for (CScheduleEvent& event : m_events) {
        event.Reset();
    }
    m_state.pHostLock = std::make_unique<zul::CMutexUtil>();
    CScheduleExplorer::NameMutex(m_state.pHostLock.get(), "the host's lock");
    Start();

    // Live listeners are filed and made live by a run that nobody records; pending ones
    // are filed after it.
    m_state.listeners.resize(scenario.listeners.size());
    m_state.bSettingUp = true;
    for (const Filed filed : {Filed::kLive, Filed::kPending}) {
        for (size_t i = 0; i < m_state.listeners.size(); ++i) {
            ListenerRecord& record = m_state.listeners[i];
            record.plan = scenario.listeners[i];
            if (!record.listener) {
                record.listener = std::make_unique<CScriptedListener>(i);
            }
            if (record.plan.filed == filed) {
                File(i, Context::kThread);
            }
        }
        if (filed == Filed::kLive) {
            Registry()->OnWork();
        }
    }
    m_state.bSettingUp = false;
    // The setup's module is accepted; the transmitter refuses the later ones' handlers.
    if (scenario.transmitter.refused != Refused::kNone) {
        host.RefuseAddHandler(scenario.transmitter.refused == Refused::kPushHandler ? kPushType
                                                                                    : kRequestType);
        if (scenario.transmitter.bFreesRefused) {
            host.FreeRefusedHandlers();
        }
    }
    m_state.nTick = 0;  // ticks count from the threads' start; setup's filings come before it
    m_state.modules[static_cast<size_t>(NewestNumber())].nStartTick = 0;
    for (ListenerRecord& record : m_state.listeners) {
        if (record.plan.filed != Filed::kNot) {
            record.nFiledTick = 0;
        }
    }

    // The online-configuration call is a push's first effect: the order of those calls is
    // the order in which pushes are applied.
    host.SetOnlineConfHook([this](const std::map<std::string, std::string>& conf) {
        const int push = PushOf(conf);
        PushRecord& record = m_state.pushes[push];
        if (record.nOnlineConfs++ == 0) {
            record.nAppliedTick = ++m_state.nTick;
            record.nApplierOp = t_nOp;
            record.nApplierThread = t_nThread;
        }
        t_nApplying = push;
        const CScheduleExplorer::COneAtATime inside("host push calls");
        OnHostCall(push, HostCall::kOnlineConf, true);
        // The host holds the new set from here on.
        m_state.onlineConfCalls.push_back(HostRecord{record.nArrivalModule, push, HttpsOf(push)});
        OnHostCall(push, HostCall::kOnlineConf, false);
    });
    host.SetHttpsHook([this](bool bOn) {
        const int push = t_nApplying;
        PushRecord& record = m_state.pushes[push];
        record.bStoreApplied = true;
        const CScheduleExplorer::COneAtATime inside("host push calls");
        OnHostCall(push, HostCall::kHttps, true);
        m_state.httpsCalls.push_back(HostRecord{record.nArrivalModule, push, bOn});
        OnHostCall(push, HostCall::kHttps, false);
        record.nEffectsTick = ++m_state.nTick;  // not reached when the script throws
    });
    host.SetHostCallHook([this](const char* call) {
        NoLockHeldAtHostCall(call);
        OnCountedCall(call);
    });

    ThreadBodies bodies;
    for (size_t t = 0; t < scenario.threads.size(); ++t) {
        bodies.push_back([this, t, &ops = scenario.threads[t]] {
            t_nThread = static_cast<int>(t);
            for (const Action& action : ops) {
                Run(static_cast<int>(t), action);
            }
            t_nThread = -1;
        });
    }
    return bodies;
}

void CScheduleWorld::Teardown() {
    // Stops the modules, oldest first: handlers off, registry released.
    while (!m_state.live.empty()) {
        m_state.live.erase(m_state.live.begin());
    }
    orvel_test::ResetRegistrySingleton();
    orvel_test::CFakeHost::Get().Reset();
}

void CScheduleWorld::Run(int nThread, const Action& action) {
    CScheduleExplorer::LeaveIfAborted();
    const int op = static_cast<int>(m_state.ops.size());
    m_state.ops.push_back(OpRecord{nThread});
    t_nOp = op;
    t_nApplying = 0;
    try {
        Do(action, Context::kThread);
    } catch (const CListenerFailure&) {
        // A listener's failure ends the run that called it, as the registry promises.
        m_state.ops[static_cast<size_t>(op)].bFailureLeft = true;
    } catch (const CHostFailure&) {
        m_state.ops[static_cast<size_t>(op)].bFailureLeft = true;
    }
    m_state.ops[static_cast<size_t>(op)].nEndTick = ++m_state.nTick;
    t_nOp = -1;
}

void CScheduleWorld::Do(const Action& action, Context context) {
    // Every action reads which module is started; a start and a stop change it.
    CScheduleExplorer::Touch(&m_state.live, action.kind == ActionKind::kStart ||
                                                action.kind == ActionKind::kStop ||
                                                action.kind == ActionKind::kRestart);
    switch (action.kind) {
        case ActionKind::kPush:
            Push(action.nArg);
            break;
        case ActionKind::kOnWork:
            OnWork(context);
            break;
        case ActionKind::kFile:
            File(static_cast<size_t>(action.nArg), context);
            break;
        case ActionKind::kWithdraw:
            Withdraw(static_cast<size_t>(action.nArg), context);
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
            m_state.failureTicks.push_back(++m_state.nTick);
            if (context == Context::kHost) {
                ++m_state.ops[static_cast<size_t>(t_nOp)].nHostFailures;
                throw CHostFailure();
            }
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
        case ActionKind::kAcquire:
            AcquireReference();
            break;
        case ActionKind::kRelease:
            ReleaseReference();
            break;
        case ActionKind::kBlock: {
            const zul::CMutexLockUtil lock(m_state.pHostLock.get());
            break;
        }
    }
}

void CScheduleWorld::AcquireReference() {
    if (t_nThread < 0) {
        return;
    }
    CScheduleExplorer::Touch(&CSingleton<CConfMsgHandlerMgr>::m_pInstance, true);
    const bool bHeld = CConfMsgHandlerMgr::AcquireInstance();
    if (bHeld) {
        ++m_state.references[static_cast<size_t>(t_nThread)];
        NoteRegistry();
    }
}

void CScheduleWorld::ReleaseReference() {
    if (t_nThread < 0 || m_state.references[static_cast<size_t>(t_nThread)] == 0) {
        return;  // it holds none: a module that was refused releases nothing
    }
    CScheduleExplorer::Touch(&CSingleton<CConfMsgHandlerMgr>::m_pInstance, true);
    --m_state.references[static_cast<size_t>(t_nThread)];
    CConfMsgHandlerMgr::ReleaseInstance();
}

bool CScheduleWorld::HoldsReference() const {
    return t_nThread >= 0 && m_state.references[static_cast<size_t>(t_nThread)] > 0;
}

int CScheduleWorld::ReferencesHeld() const {
    int held = 0;
    for (const int references : m_state.references) {
        held += references;
    }
    return held;
}

void CScheduleWorld::NoteRegistry() {
    // A registry is known by its live table's lock and when that was made: the one in
    // place again, or a new one (perhaps at the address of one freed meanwhile).
    long birth = 0;
    if (const CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance()) {
        birth = CScheduleExplorer::Birth(CConfMsgHandlerMgrPeer::HandlerMutex(*pRegistry));
    }
    if (birth != m_state.nRegistryBirth) {
        m_state.nRegistryBirth = birth;
        ++m_state.nRegistry;
        if (const CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance()) {
            CScheduleExplorer::NameObject(pRegistry,
                                          "registry R" + std::to_string(m_state.nRegistry));
        }
    }
}

void CScheduleWorld::OnHostCall(int push, HostCall call, bool bBeforeEffect) {
    for (size_t i = 0; i < m_state.pScenario->host.size(); ++i) {
        const HostScript& script = m_state.pScenario->host[i];
        if (m_state.scriptsDone[i] || script.nPush != push || script.call != call ||
            script.bBeforeEffect != bBeforeEffect) {
            continue;
        }
        m_state.scriptsDone[i] = true;
        const CFrame frame(*this, Frame::kHostCall, NewestNumber());
        try {
            for (const Action& action : script.actions) {
                Do(action, Context::kHost);
                CScheduleExplorer::LeaveIfAborted();
            }
        } catch (...) {
            // The host call throws: its own kThrow, or a listener's failure of its OnWork.
            (call == HostCall::kOnlineConf ? m_state.pushes[push].bOnlineConfThrew
                                           : m_state.pushes[push].bHttpsThrew) = true;
            throw;
        }
    }
}

void CScheduleWorld::OnCountedCall(const char* call) {
    static const std::pair<const char*, HostCall> kCounted[] = {
        {"log", HostCall::kLog},
        {"string_to_int", HostCall::kStringToInt},
        {"config", HostCall::kConfig},
    };
    if (t_nThread < 0 || m_state.bSettingUp) {
        return;
    }
    const auto counted =
        std::find_if(std::begin(kCounted), std::end(kCounted),
                     [call](const auto& entry) { return std::strcmp(entry.first, call) == 0; });
    if (counted == std::end(kCounted)) {
        return;
    }
    const HostCall kind = counted->second;
    const std::vector<HostScript>& scripts = m_state.pScenario->host;
    if (std::none_of(scripts.begin(), scripts.end(),
                     [kind](const HostScript& script) { return script.call == kind; })) {
        return;  // the count matters only to a script, and counting makes the calls dependent
    }
    int& count = m_state.callCounts[static_cast<size_t>(kind)];
    CScheduleExplorer::Touch(&count, true);
    ++count;
    for (size_t i = 0; i < scripts.size(); ++i) {
        if (m_state.scriptsDone[i] || scripts[i].call != kind || scripts[i].nPush != count) {
            continue;
        }
        m_state.scriptsDone[i] = true;
        try {
            for (const Action& action : scripts[i].actions) {
                Do(action, Context::kHost);
                CScheduleExplorer::LeaveIfAborted();
            }
        } catch (...) {
            // The logger and StringToInt come between a push's store and its SetHttpsEnable
            // ("https usr conf"), which their failure keeps from coming; a start's failure log
            // is no push's.
            const std::vector<FrameRecord>& frames = m_state.frames[static_cast<size_t>(t_nThread)];
            const bool bInStart = !frames.empty() && frames.back().frame == Frame::kStart;
            if (kind != HostCall::kConfig && !bInStart && t_nApplying != 0) {
                m_state.pushes[t_nApplying].bHttpsThrew = true;
            }
            throw;
        }
    }
}

bool CScheduleWorld::OtherThreadIn(Frame frame, int nModule, bool bUnheldOnly) const {
    for (size_t t = 0; t < m_state.frames.size(); ++t) {
        if (static_cast<int>(t) == t_nThread || (bUnheldOnly && m_state.references[t] > 0)) {
            continue;
        }
        CScheduleExplorer::Touch(&g_frameKeys[t], false);
        for (const FrameRecord& record : m_state.frames[t]) {
            if (record.frame == frame && (nModule == 0 || record.nModule == nModule) &&
                !record.bInRun) {
                return true;
            }
        }
    }
    return false;
}

void CScheduleWorld::Push(int push) {
    PushRecord& record = m_state.pushes[push];
    record.nDeliverer = t_nThread;
    record.nModule = DeliveryTarget(kPushType);
    record.nEntryTick = ++m_state.nTick;
    if (OtherThreadIn(Frame::kStop, 0)) {
        // Its handler may be on its way out: the host ends deliveries before a stop.
        CScheduleExplorer::Discard("a delivery while another thread stops a module");
        return;
    }
    bool bDelivered = false;
    {
        const CFrame frame(*this, Frame::kDelivery, record.nModule, push);
        bDelivered = orvel_test::CFakeHost::Get().Deliver(kPushType, PushBody(push));
    }
    if (!bDelivered) {
        record.bNoHandler = true;
        return;
    }
    record.bReturned = true;
    record.nExitTick = ++m_state.nTick;
}

bool CScheduleWorld::MayUseRegistry(Context context) {
    if (context == Context::kListener) {
        return true;  // the run holds the registry
    }
    if (HoldsReference()) {
        return true;  // another module's own reference
    }
    for (const LiveModule& live : m_state.live) {
        if (!OtherThreadIn(Frame::kStart, live.nNumber)) {
            return true;  // a module started, and not still starting, holds the registry
        }
    }
    CScheduleExplorer::Discard("a registry use with no module started");
    return false;
}

void CScheduleWorld::OnWork(Context context) {
    if (!MayUseRegistry(context)) {
        return;
    }
    if (CConfMsgHandlerMgr* pRegistry = Registry()) {
        const CFrame frame(*this,
                           context == Context::kListener ? Frame::kListener : Frame::kRegistryUse,
                           NewestNumber(), 0, true);
        pRegistry->OnWork();
    }
}

void CScheduleWorld::File(size_t index, Context context) {
    if (!MayUseRegistry(context)) {
        return;
    }
    CConfMsgHandlerMgr* const pRegistry = Registry();
    if (pRegistry == nullptr) {
        return;
    }
    ListenerRecord& record = m_state.listeners[index];
    CScheduleExplorer::Touch(ListenerKey(index), true);  // a withdrawal on another thread reads it
    const CFrame frame(*this,
                       context == Context::kListener ? Frame::kListener : Frame::kRegistryUse,
                       NewestNumber());
    record.id = pRegistry->AddMsgHandler(record.listener.get());
    record.nRegistry = m_state.nRegistry;
    record.nFiledTick = ++m_state.nTick;
}

void CScheduleWorld::Withdraw(size_t index, Context context) {
    ListenerRecord& record = m_state.listeners[index];
    CScheduleExplorer::Touch(ListenerKey(index), true);
    if (record.nFiledTick < 0 || record.nRegistry != m_state.nRegistry || record.bWithdrawn) {
        return;  // not filed in the registry in place: the host has no id to withdraw
    }
    if (!MayUseRegistry(context)) {
        return;
    }
    CConfMsgHandlerMgr* const pRegistry = Registry();
    if (pRegistry == nullptr) {
        return;
    }
    const CFrame frame(*this,
                       context == Context::kListener ? Frame::kListener : Frame::kRegistryUse,
                       NewestNumber());
    record.nWithdrawTick = ++m_state.nTick;
    pRegistry->RemoveMsgHandler(record.id);
    record.bWithdrawn = true;
}

void CScheduleWorld::ReadSwitch() {
    COrvelControlPrivate* const pControl = Newest();
    if (pControl == nullptr) {
        return;
    }
    std::string value;
    bool bFound = false;
    {
        const CFrame frame(*this, Frame::kSwitchRead, NewestNumber());
        bFound = pControl->GetSwitchByKey("push", value);
    }
    if (bFound && m_state.pushes.count(std::stoi(value)) == 0) {
        m_state.strangeAnswers.push_back("a switch query answered push " + value +
                                         ", which never began");
    }
}

void CScheduleWorld::Request() {
    if (OtherThreadIn(Frame::kStop, 0)) {
        CScheduleExplorer::Discard("a delivery while another thread stops a module");
        return;
    }
    const CFrame frame(*this, Frame::kDelivery, DeliveryTarget(kRequestType));
    if (orvel_test::CFakeHost::Get().Deliver(kRequestType, R"({"cmd_idx":"7","traceId":"t7"})")) {
        ++m_state.nRequests;
    }
}

void CScheduleWorld::Start() {
    if (t_nThread < 0 && !m_state.live.empty()) {
        std::fprintf(stderr, "schedule world: a module is left from the last schedule\n");
        std::abort();
    }
    if (OtherThreadIn(Frame::kStop, 0)) {
        CScheduleExplorer::Discard("a start while another thread stops a module");
        return;
    }
    if (m_state.live.size() == kMaxLive) {
        CScheduleExplorer::Discard("a start while two modules are started");
        return;
    }
    if (OtherThreadIn(Frame::kStart, 0)) {
        CScheduleExplorer::Discard("a start while another thread starts a module");
        return;
    }
    m_state.modules.push_back(ModuleRecord());
    const int module = static_cast<int>(m_state.modules.size()) - 1;
    {
        // Making the module joins the push sequence, under its lock: the start is under way.
        const CFrame frame(*this, Frame::kStart, module);
        m_state.live.push_back(LiveModule{module, std::make_unique<COrvelControlPrivate>()});
    }
    COrvelControlPrivate& control = *m_state.live.back().control;
    try {
        const CFrame frame(*this, Frame::kStart, module);
        control.Init("orvel-schedule");  // false when the transmitter refuses a handler
    } catch (const CHostFailure&) {
        NoteStarted(control, module);  // the logger threw in Init: started as far as it got
        throw;
    }
    NoteStarted(control, module);
}

void CScheduleWorld::NoteStarted(const COrvelControlPrivate& control, int module) {
    NoteRegistry();
    ModuleRecord& record = m_state.modules[static_cast<size_t>(module)];
    record.nRegistry = m_state.nRegistry;
    if (const CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance()) {
        record.pHandlerMutex = CConfMsgHandlerMgrPeer::HandlerMutex(*pRegistry);
    }
    const std::map<std::string, IProtocolHandler*> handlers =
        orvel_test::CFakeHost::Get().Handlers();
    auto added = [&](const char* type) -> const void* {
        const auto it = handlers.find(type);
        return it == handlers.end() || DeliveryTarget(type) != 0 ? nullptr : it->second;
    };
    record.pPushHandler = added(kPushType);
    record.pRequestHandler = added(kRequestType);
    NameModuleMutexes(control);
    NameModuleObjects(control, module);
    record.nStartTick = ++m_state.nTick;
}

void CScheduleWorld::Stop() {
    if (m_state.live.empty()) {
        return;
    }
    const int module = m_state.live.front().nNumber;  // the oldest
    if (OtherThreadIn(Frame::kDelivery, module) || OtherThreadIn(Frame::kSwitchRead, module)) {
        CScheduleExplorer::Discard("a stop while another thread is inside a call into the module");
        return;
    }
    if (t_nThread >= 0) {
        for (const FrameRecord& record : m_state.frames[static_cast<size_t>(t_nThread)]) {
            if (record.frame == Frame::kHostCall) {
                CScheduleExplorer::Discard("a stop inside the host's own call of a push");
                return;
            }
        }
    }
    if (OtherThreadIn(Frame::kStart, 0)) {
        CScheduleExplorer::Discard("a stop while another thread starts a module");
        return;
    }
    if (OtherThreadIn(Frame::kRegistryUse, 0, true)) {
        CScheduleExplorer::Discard("a stop while another thread uses the registry outside a run");
        return;
    }
    m_state.modules[static_cast<size_t>(module)].nStopTick = ++m_state.nTick;
    m_state.modules[static_cast<size_t>(module)].nStopThread = t_nThread;
    const CFrame frame(*this, Frame::kStop, module);
    // The module is gone for the other threads before its stop begins, as for a host.
    std::unique_ptr<COrvelControlPrivate> stopping = std::move(m_state.live.front().control);
    m_state.live.erase(m_state.live.begin());
    // Out of the destructor, so that an aborted schedule can unwind out of it.
    stopping->UnInit();
    stopping.reset();
    m_state.modules[static_cast<size_t>(module)].nStopEndTick = ++m_state.nTick;
}

void CScheduleWorld::NameModuleObjects(const COrvelControlPrivate& control, int module) {
    const std::string prefix = "M" + std::to_string(module) + "'s ";
    CScheduleExplorer::NameObject(&control, prefix + "private object");
    // Its own handlers, which the transmitter accepted: an older module's stay as named.
    const ModuleRecord& record = m_state.modules[static_cast<size_t>(module)];
    if (record.pPushHandler != nullptr) {
        CScheduleExplorer::NameObject(record.pPushHandler, prefix + "push handler");
    }
    if (record.pRequestHandler != nullptr) {
        CScheduleExplorer::NameObject(record.pRequestHandler,
                                      prefix + "machine-information handler");
    }
}

CConfMsgHandlerMgr* CScheduleWorld::Registry() {
    // Another thread's start or stop may make or free it: both are dependent on everything.
    CScheduleExplorer::Touch(&CSingleton<CConfMsgHandlerMgr>::m_pInstance, false);
    CConfMsgHandlerMgr* const pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    if (pRegistry == nullptr && !m_state.live.empty()) {
        m_state.registryGone.push_back(
            "the registry was gone when a thread used it, while a module was started");
    }
    return pRegistry;
}

void CScheduleWorld::NameModuleMutexes(const COrvelControlPrivate& control) {
    CScheduleExplorer::NameMutex(CConfMsgHandlerMgrPeer::ReleaseMutex(), "the release lock");
    if (const CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance()) {
        CScheduleExplorer::NameMutex(CConfMsgHandlerMgrPeer::HandlerMutex(*pRegistry),
                                     "registry.m_handlerMutex");
        CScheduleExplorer::NameMutex(CConfMsgHandlerMgrPeer::AddMutex(*pRegistry),
                                     "registry.m_addMutex");
        CScheduleExplorer::NameMutex(CConfMsgHandlerMgrPeer::FreeMutex(*pRegistry),
                                     "registry.m_freeMutex");
    }
    CScheduleExplorer::NameMutex(COrvelControlPrivatePeer::ConfMutex(control), "store.m_confMutex");
    CScheduleExplorer::NameMutex(CPushSequencePeer::Mutex(), "push sequence.m_sequenceMutex");
}

void CScheduleWorld::OnAcquired(const void* pMutex) {
    if (t_nThread < 0) {
        return;
    }
    std::vector<FrameRecord>& frames = m_state.frames[static_cast<size_t>(t_nThread)];
    // A push arrives when its delivery first takes the sequence's lock.
    const int module =
        pMutex == CPushSequencePeer::Mutex() && !frames.empty() ? frames.back().nModule : 0;
    if (!frames.empty() && frames.back().bRun && NewestNumber() != 0 &&
        m_state.modules[static_cast<size_t>(NewestNumber())].pHandlerMutex == pMutex) {
        CScheduleExplorer::Touch(&g_frameKeys[t_nThread], true);
        frames.back().bInRun = true;  // the run is in progress: it keeps its registry
    }
    if (module == 0 || frames.empty() || frames.back().frame != Frame::kDelivery ||
        frames.back().nPush == 0) {
        return;
    }
    // The innermost delivery's push enters the queue lock for the first time.
    PushRecord& record = m_state.pushes[frames.back().nPush];
    record.nArrivalTick = ++m_state.nTick;
    record.nArrivalModule = module;
    frames.back().nPush = 0;
}

CScheduleEvent& CScheduleWorld::Event(int number) {
    if (number < 1 || number > kEvents) {
        std::fprintf(stderr, "schedule world: no event e%d\n", number);
        std::abort();  // a mistake in the scenario's table
    }
    return m_events[number - 1];
}

COrvelControlPrivate* CScheduleWorld::Newest() const {
    return m_state.live.empty() ? nullptr : m_state.live.back().control.get();
}

int CScheduleWorld::NewestNumber() const {
    return m_state.live.empty() ? 0 : m_state.live.back().nNumber;
}

int CScheduleWorld::DeliveryTarget(const char* type) const {
    const std::map<std::string, IProtocolHandler*> handlers =
        orvel_test::CFakeHost::Get().Handlers();
    const auto it = handlers.find(type);
    if (it == handlers.end()) {
        return 0;
    }
    for (const LiveModule& live : m_state.live) {
        const ModuleRecord& record = m_state.modules[static_cast<size_t>(live.nNumber)];
        if (record.pPushHandler == it->second || record.pRequestHandler == it->second) {
            return live.nNumber;
        }
    }
    return 0;
}

int CScheduleWorld::StorePushOf(int nModule) {
    for (const LiveModule& live : m_state.live) {
        if (live.nNumber == nModule) {
            const CScheduleExplorer::CQuiet quiet;
            std::string value;
            return live.control->GetSwitchByKey("push", value) ? std::stoi(value) : 0;
        }
    }
    return 0;
}

void CScheduleWorld::OnListenerCalled(size_t index) {
    if (m_state.bSettingUp) {
        return;
    }
    NoLockHeldAtHostCall("OnConfMsg");
    ListenerRecord& record = m_state.listeners[index];
    if (record.bWithdrawn) {
        m_state.callsAfterWithdrawal.push_back("L" + std::to_string(index) +
                                               " was called after its RemoveMsgHandler returned");
    }
    record.calls.push_back(Call{++m_state.nTick, StorePush(), NewestNumber()});
    const CFrame frame(*this, Frame::kListener, NewestNumber());
    const bool bReacts =
        !record.bReacted && record.calls.size() == static_cast<size_t>(record.plan.nReactAt);
    record.bReacted = record.bReacted || bReacts;
    for (const Action& action : record.plan.reaction) {
        if (bReacts || action.kind == ActionKind::kReadSwitch) {
            Do(action, Context::kListener);
            CScheduleExplorer::LeaveIfAborted();
        }
    }
    CScheduleExplorer::LeaveIfAborted();
}

std::string CScheduleWorld::Broken(const std::string& text) {
    auto tick = [](long value) { return value == LONG_MAX ? "never" : std::to_string(value); };
    std::ostringstream out;
    out << text
        << "\n  pushes (by thread, to module; entry, arrival, online-configuration calls, the "
           "first one, exit; in ticks):";
    for (const auto& entry : m_state.pushes) {
        const PushRecord& push = entry.second;
        out << " " << entry.first << " (T" << push.nDeliverer << ", M" << push.nModule << "; "
            << tick(push.nEntryTick) << ", " << tick(push.nArrivalTick) << ", " << push.nOnlineConfs
            << "x, " << tick(push.nAppliedTick) << ", "
            << (push.bNoHandler  ? "no handler"
                : push.bReturned ? tick(push.nExitTick)
                                 : "threw")
            << ")";
    }
    for (size_t i = 0; i < m_state.listeners.size(); ++i) {
        out << "\n  L" << i << " calls (tick, push seen):";
        for (const Call& call : m_state.listeners[i].calls) {
            out << " (" << call.nTick << ", " << call.nSeenPush << ")";
        }
    }
    return out.str();
}

std::string CScheduleWorld::Check() {
    using Invariant = std::string (CScheduleWorld::*)();
    static constexpr Invariant kInvariants[] = {
        &CScheduleWorld::RegistryKeptWhileStarted,    &CScheduleWorld::NoCallAfterWithdrawal,
        &CScheduleWorld::PushesAppliedInArrivalOrder, &CScheduleWorld::LastPushApplied,
        &CScheduleWorld::NoHostFailureLost,           &CScheduleWorld::EveryListenerHeard,
        &CScheduleWorld::EffectsFromOnePush,          &CScheduleWorld::LastCallSawFinalStore,
        &CScheduleWorld::SwitchQueriesAnswerPushes,   &CScheduleWorld::EveryRequestAnswered,
        &CScheduleWorld::QueuedPushDroppedAtStop,
    };
    for (const Invariant invariant : kInvariants) {
        const std::string broken = (this->*invariant)();
        if (!broken.empty()) {
            return Broken(broken);
        }
    }
    RegistryFreedWhenUnheld();  // a fault of its own kind when broken
    return "";
}

}  // namespace orvel_schedule
