#include "control/orvelControlPrivate.h"

#include "confMsgHandlerMgr.h"
#include "httpClient.h"
#include "logLevels.h"
#include "msgTransmit.h"
#include "protocol/machineInfoProHandler.h"
#include "protocol/pushClientConfProHandler.h"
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

void LogFailure(const char* text) {
    zul::CLogMessage::GetInstance()->WriteLogMessage(text, kLogLevelError);
}

}  // namespace

COrvelControlPrivate::COrvelControlPrivate()
    : m_pMachineInfoHandler(nullptr),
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
    // once finds it.
    if (CSingleton<CConfMsgHandlerMgr>::GetInstance() == nullptr) {
        CSingleton<CConfMsgHandlerMgr>::NewInstance();
        m_bHoldsRegistryRef = true;
    }

    if (processName != kMonitorProcessName) {
        m_pMachineInfoHandler = new CMachineInfoProHandler();
        if (!GetMsgTransmitInstance()->AddHandler(kMachineInfoType, m_pMachineInfoHandler)) {
            LogFailure("Add MachineInfo Handler Fail");
            return false;
        }
    }

    m_pPushClientConfHandler = new CPushClientConfProHandler(this);
    if (!GetMsgTransmitInstance()->AddHandler(kPushClientConfType, m_pPushClientConfHandler)) {
        LogFailure("Add Push Client Conf Handler Fail");
        return false;
    }
    return true;
}

void COrvelControlPrivate::UnInit() {
    zul::CMutexLockUtil lock(&m_confMutex);
    // Handlers come off the transmitter before the registry goes, so that no new push can
    // reach a deleted registry. The transmitter owns what it was handed; nothing is freed.
    if (m_pMachineInfoHandler != nullptr) {
        GetMsgTransmitInstance()->RemoveHandler(kMachineInfoType, m_pMachineInfoHandler);
        m_pMachineInfoHandler = nullptr;
    }
    if (m_pPushClientConfHandler != nullptr) {
        GetMsgTransmitInstance()->RemoveHandler(kPushClientConfType, m_pPushClientConfHandler);
        m_pPushClientConfHandler = nullptr;
    }
    // Only the reference this module took is released: a registry that another module
    // created and holds outlives this module's stop.
    if (m_bHoldsRegistryRef) {
        m_bHoldsRegistryRef = false;
        if (CSingleton<CConfMsgHandlerMgr>::GetInstance() != nullptr) {
            CSingleton<CConfMsgHandlerMgr>::RemoveInstance();
        }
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
    zul::CMutexLockUtil lock(&m_confMutex);
    // Both maps are in key order, so one walk over the two brings the store in line with
    // conf. A switch that stays keeps its node and only takes the new value: a push that
    // repeats most of the last one then costs no allocation for those switches, where a
    // copy would make three each. The store ends up an exact copy of conf either way.
    auto stored = m_mapConf.begin();
    auto source = conf.begin();
    while (source != conf.end()) {
        const int order = stored == m_mapConf.end() ? 1 : stored->first.compare(source->first);
        if (order > 0) {
            m_mapConf.emplace_hint(stored, *source);  // new switch, just before stored
            ++source;
        } else if (order == 0) {
            stored->second = source->second;
            ++stored;
            ++source;
        } else {
            stored = m_mapConf.erase(stored);  // gone from this push
        }
    }
    m_mapConf.erase(stored, m_mapConf.end());
}

void COrvelControlPrivate::SetHttpsConf() {
    std::string value;
    if (!GetSwitchByKey(kHttpsSwitch, value) || value.empty()) {
        return;
    }
    const long converted = zul::CStringUtil::StringToInt(value, nullptr, 10);
    // The line's format takes an int; the switch itself follows the full value.
    zul::CLogMessage::GetInstance()->log(kLogLevelInfo, BaseName(__FILE__), __LINE__,
                                         "https usr conf:%d", static_cast<int>(converted));
    GetHttpInstance()->SetHttpsEnable(converted != 0);
}
