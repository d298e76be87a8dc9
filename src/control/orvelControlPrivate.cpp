#include "control/orvelControlPrivate.h"

#include <utility>

#include "common/logFailure.h"
#include "common/logLevels.h"
#include "confMsgHandlerMgr.h"
#include "httpClient.h"
#include "msgTransmit.h"
#include "protocol/machineInfoProHandler.h"
#include "protocol/pushClientConfProHandler.h"
#include "protocol/pushSequence.h"
#include "zulLogMessage.h"
#include "zulStringUtil.h"

namespace {

const char kMachineInfoType[] = "T_MSG_MACHINE_INFO";
const char kPushClientConfType[] = "T_MSG_PUSH_CLIENT_CONF";
// The monitor process does not answer machine-information requests.
const char kMonitorProcessName[] = "quellmarkmonitor";
const char kHttpsSwitch[] = "https_enable";

// The log line names the file alone, not the path it was built from.
constexpr const char* BaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/') {
            base = p + 1;
        }
    }
    return base;
}

}  // namespace

COrvelControlPrivate::COrvelControlPrivate()
    : m_strMachineInfoType(kMachineInfoType),
      m_strPushClientConfType(kPushClientConfType),
      m_nPushInstance(CPushSequence::Get().Join()),
      m_pMachineInfoHandler(nullptr),
      m_pPushClientConfHandler(nullptr),
      m_bInitCalled(false),
      m_bHoldsRegistryRef(false) {}

COrvelControlPrivate::~COrvelControlPrivate() { UnInit(); }

bool COrvelControlPrivate::Init(const std::string& processName) {
    if (m_bInitCalled) {
        // Running the start again would leave the first handlers registered, pointing at
        // this object after it is gone.
        LogFailure("Control Init Repeated");
        return false;
    }
    m_bInitCalled = true;

    // The registry exists before any handler is registered, so that a push arriving at
    // once finds it. The module holds a reference of its own, as every module that shares
    // the registry does, so that another's release cannot free it under this module; one
    // whose release is owed to a run in progress (a stop while it ran) is adopted. A
    // registry that its maker constructed and owns outright is used as it is.
    m_bHoldsRegistryRef = CConfMsgHandlerMgr::AcquireInstance();

    if (processName != kMonitorProcessName) {
        m_pMachineInfoHandler = new CMachineInfoProHandler();
        if (!GetMsgTransmitInstance()->AddHandler(m_strMachineInfoType, m_pMachineInfoHandler)) {
            LogFailure("Add MachineInfo Handler Fail");
            return false;
        }
    }

    m_pPushClientConfHandler = new CPushClientConfProHandler(this);
    if (!GetMsgTransmitInstance()->AddHandler(m_strPushClientConfType, m_pPushClientConfHandler)) {
        LogFailure("Add Push Client Conf Handler Fail");
        return false;
    }
    return true;
}

void COrvelControlPrivate::UnInit() {
    // Runs in the destructor, also from inside a listener: nothing here allocates, so
    // nothing can throw.
    // First, before the store's lock: waits for a push that another thread is writing into
    // the store, drops this instance's waiting push and keeps every later one away from
    // this object, which goes once the stop is done. A push being applied goes on without
    // it. The handlers are not touched: the transmitter owns them, refused ones included.
    CPushSequence::Get().Leave(m_nPushInstance);
    zul::CMutexLockUtil lock(&m_confMutex);
    // Handlers come off the transmitter before the registry goes, so that no new push can
    // reach a deleted registry. The transmitter owns what it was handed; nothing is freed.
    if (m_pMachineInfoHandler != nullptr) {
        GetMsgTransmitInstance()->RemoveHandler(m_strMachineInfoType, m_pMachineInfoHandler);
        m_pMachineInfoHandler = nullptr;
    }
    if (m_pPushClientConfHandler != nullptr) {
        GetMsgTransmitInstance()->RemoveHandler(m_strPushClientConfType, m_pPushClientConfHandler);
        m_pPushClientConfHandler = nullptr;
    }
    // Only the reference this module took is released: a registry that another module
    // created and holds outlives this module's stop. While a run is in progress, on any
    // thread, the last run to leave releases it.
    if (m_bHoldsRegistryRef) {
        m_bHoldsRegistryRef = false;
        CConfMsgHandlerMgr::ReleaseInstance();
    }
}

bool COrvelControlPrivate::GetSwitchByKey(const std::string& key, std::string& value) {
    zul::CMutexLockUtil lock(&m_confMutex);
    const auto it = m_mapConf.find(key);
    if (it == m_mapConf.end()) {
        return false;
    }
    value = it->second;
    return true;
}

void COrvelControlPrivate::SetMapConf(std::map<std::string, std::string>& conf) {
    std::map<std::string, std::string> copy(conf);  // made before the lock, not under it
    SetMapConf(std::move(copy));
}

void COrvelControlPrivate::SetMapConf(std::map<std::string, std::string>&& conf) {
    // Readers wait only for the swap: the new store was built before the lock, and the old
    // one is destroyed after it, at the end of this function. Every reader sees the old
    // set of switches or the new one, never a mix.
    std::map<std::string, std::string> store(std::move(conf));
    conf.clear();  // a moved-from map is valid but unspecified; the contract says empty
    zul::CMutexLockUtil lock(&m_confMutex);
    m_mapConf.swap(store);
}

void COrvelControlPrivate::SetHttpsConf() {
    std::string value;
    if (GetHttpsSwitch(value)) {
        ApplyHttpsSwitch(value);
    }
}

bool COrvelControlPrivate::GetHttpsSwitch(std::string& value) {
    return GetSwitchByKey(kHttpsSwitch, value) && !value.empty();
}

void COrvelControlPrivate::ApplyHttpsSwitch(const std::string& value) {
    const long converted = zul::CStringUtil::StringToInt(value, nullptr, 10);
    // The line's format takes an int; the switch itself follows the full value.
    zul::CLogMessage::GetInstance()->log(kLogLevelInfo, BaseName(__FILE__), __LINE__,
                                         "https usr conf:%d", static_cast<int>(converted));
    GetHttpInstance()->SetHttpsEnable(converted != 0);
}
