#include "protocol/machineInfoRspProtocol.h"

#include <sys/utsname.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "config.h"
#include "protocol/json.h"
#include "protocol/microVmSandboxInfo.h"
#include "zulGetTickClock.h"
#include "zulStringUtil.h"

namespace {

const char kReplyType[] = "T_MSG_MACHINE_INFO_RSP";
// The compiler's build date and time, e.g. "Nov 25 2026 17:30:27".
const char kBuildTime[] = __DATE__ " " __TIME__;
// Reported on every machine, whatever uname says.
const char kArchitecture[] = "x86";
const int kMaxIpCount = 32;
constexpr size_t kReportPoolSize = 2048;
constexpr size_t kReportBufferSize = 1024;

using JsonValue = rapidjson::Value;
using JsonAllocator = rapidjson::Document::AllocatorType;

// A string value copied whole, by its length: a NUL inside stays part of it.
JsonValue CopyString(const std::string& text, JsonAllocator& allocator) {
    JsonValue value;
    value.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
    return value;
}

void AddString(JsonValue& object, const char* name, const char* text, size_t length,
               JsonAllocator& allocator) {
    JsonValue value;
    value.SetString(text, static_cast<rapidjson::SizeType>(length), allocator);
    object.AddMember(rapidjson::StringRef(name), value, allocator);
}

void AddString(JsonValue& object, const char* name, const std::string& text,
               JsonAllocator& allocator) {
    AddString(object, name, text.data(), text.size(), allocator);
}

}  // namespace

CMachineInfoRspProtocol::CMachineInfoRspProtocol() : m_bUptimeSent(false) {}

CMachineInfoRspProtocol::~CMachineInfoRspProtocol() {}

void CMachineInfoRspProtocol::SetCmdIdx(const std::string& cmdIdx) { m_strCmdIdx = cmdIdx; }

bool CMachineInfoRspProtocol::Serialize(std::string& type, std::string& body) {
    type = kReplyType;

    // The report's values take well under this; a buffer on the stack spares the pool's
    // first heap chunk, and only unusually long host answers spill over to the heap.
    alignas(std::max_align_t) char poolBuffer[kReportPoolSize];
    JsonAllocator pool(poolBuffer, sizeof(poolBuffer));
    rapidjson::Document doc(&pool);
    JsonAllocator& allocator = doc.GetAllocator();
    JsonValue report(rapidjson::kObjectType);

    AddString(report, "cmd_idx", m_strCmdIdx, allocator);
    report.AddMember("iresult", 1, allocator);
    report.AddMember("sresult", "success", allocator);

    // The host's configuration object is fetched anew for every getter: the host may
    // replace it at any time, and the report never holds on to one.
    std::string clientVersion;
    CSingleton<CConfig>::GetInstance()->GetClientVersion(clientVersion);
    AddString(report, "version", clientVersion, allocator);
    std::string updateVersion;
    CSingleton<CConfig>::GetInstance()->GetUpdateVersion(updateVersion);
    AddString(report, "update_version", updateVersion, allocator);
    std::string machineName;
    CSingleton<CConfig>::GetInstance()->GetMachineName(machineName);
    AddString(report, "machine_name", machineName, allocator);
    report.AddMember("rule_version", "", allocator);

    if (!m_bUptimeSent) {
        const uint64_t seconds = zul::CGetTickClock::GetOsClock() / 1000U;
        m_bUptimeSent = true;
        if (seconds == 0) {
            report.AddMember("uptime", "N/A", allocator);
        } else {
            AddString(report, "uptime",
                      zul::CStringUtil::IntToString(static_cast<long>(seconds), nullptr, 10),
                      allocator);
        }
    }

    // Both texts are put together on the stack: a kernel release can be too long for a
    // string's inline room, and each would cost a heap block for nothing.
    struct utsname names {};
    const char* release = "";
    char platform[sizeof(names.sysname) + 1 + sizeof(names.machine)];
    size_t platformLength = 0;
    if (uname(&names) == 0) {
        release = names.release;
        const size_t sysLength = std::strlen(names.sysname);
        const size_t machineLength = std::strlen(names.machine);
        std::memcpy(platform, names.sysname, sysLength);
        platform[sysLength] = '_';
        std::memcpy(platform + sysLength + 1, names.machine, machineLength);
        platformLength = sysLength + 1 + machineLength;
    }
    std::string osVersion;
    CSingleton<CConfig>::GetInstance()->GetSysInfo(osVersion);
    AddString(report, "sysinfo", release, std::strlen(release), allocator);
    AddString(report, "platform", platform, platformLength, allocator);
    AddString(report, "os_version", osVersion, allocator);

    std::vector<std::string> ipList;
    CSingleton<CConfig>::GetInstance()->GetLocalIpList(ipList, kMaxIpCount);
    JsonValue ips(rapidjson::kArrayType);
    ips.Reserve(static_cast<rapidjson::SizeType>(ipList.size()), allocator);
    for (const std::string& ip : ipList) {
        ips.PushBack(CopyString(ip, allocator), allocator);
    }
    report.AddMember("ip_list", ips, allocator);

    report.AddMember("build_time", rapidjson::StringRef(kBuildTime), allocator);
    report.AddMember("architecture", rapidjson::StringRef(kArchitecture), allocator);

    const std::string sandboxId = zul::CMicroVmSandboxInfo::GetSandboxId();
    if (!sandboxId.empty()) {
        AddString(report, "micro_vm_sandbox_id", sandboxId, allocator);
    }

    // Room for a typical report at once, so that the buffer does not grow while writing;
    // handed its allocator, the buffer does not make one on the heap.
    rapidjson::CrtAllocator bufferAllocator;
    rapidjson::StringBuffer buffer(&bufferAllocator, kReportBufferSize);
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    if (!report.Accept(writer)) {
        return false;
    }
    body.assign(buffer.GetString(), buffer.GetSize());
    return true;
}
