#include "protocol/machineInfoRspProtocol.h"

#include <cstddef>
#include <vector>

#include "config.h"
#include "protocol/json.h"
#include "protocol/unameTexts.h"
#include "zulGetTickClock.h"
#include "zulStringUtil.h"
// zul::CMicroVmSandboxInfo: the stand-in's zulMicroVmSandboxInfo.h, or the agent's own
// header when its utility headers define the class (the build names the header).
#include ORVEL_ZUL_SANDBOX_HEADER

namespace {

const char kReplyType[] = "T_MSG_MACHINE_INFO_RSP";
// The compiler's build date and time, e.g. "Nov 25 2026 17:30:27".
const char kBuildTime[] = __DATE__ " " __TIME__;
// Reported on every machine, whatever uname says.
const char kArchitecture[] = "x86";
const int kMaxIpCount = 32;
constexpr size_t kReportBufferSize = 1024;
// The buffer's first chunk, on the stack: twice the starting room, so that it may grow once
// before the heap is asked.
constexpr size_t kReportChunkSize = 2 * kReportBufferSize;

using JsonWriter = orvel_json::Writer<orvel_json::StringBuffer>;

// One string member, its value written whole, by its length: a NUL inside stays part of it.
bool WriteString(JsonWriter& writer, const char* name, const char* text, size_t length) {
    return writer.Key(name) && writer.String(text, static_cast<rapidjson::SizeType>(length));
}

bool WriteString(JsonWriter& writer, const char* name, const std::string& text) {
    return WriteString(writer, name, text.data(), text.size());
}

// A member whose value is a fixed text, its length known from the literal.
template <size_t N>
bool WriteLiteral(JsonWriter& writer, const char* name, const char (&text)[N]) {
    return WriteString(writer, name, text, N - 1);
}

}  // namespace

CMachineInfoRspProtocol::CMachineInfoRspProtocol() : m_bUptimeSent(false) {}

CMachineInfoRspProtocol::~CMachineInfoRspProtocol() {}

void CMachineInfoRspProtocol::SetCmdIdx(const std::string& cmdIdx) { m_strCmdIdx = cmdIdx; }

bool CMachineInfoRspProtocol::Serialize(std::string& type, std::string& body) {
    type = kReplyType;

    // The members go straight into the writer, in their fixed order, each value gathered
    // just before it is written: the same compact text as a document written by Accept,
    // without building the document first. Room for a typical report at once, so that the
    // buffer does not grow while writing; its memory comes from a chunk on the stack, and
    // only an unusually long report spills over to the heap.
    alignas(std::max_align_t) char bufferChunk[kReportChunkSize];
    orvel_json::PoolAllocator bufferPool(bufferChunk, sizeof(bufferChunk));
    orvel_json::StringBuffer buffer(&bufferPool, kReportBufferSize);
    JsonWriter writer(buffer);
    bool bWritten = writer.StartObject() && WriteString(writer, "cmd_idx", m_strCmdIdx) &&
                    writer.Key("iresult") && writer.Int(1) &&
                    WriteLiteral(writer, "sresult", "success");

    // The host's configuration object is fetched anew for every getter: the host may
    // replace it at any time, and the report never holds on to one.
    std::string clientVersion;
    CSingleton<CConfig>::GetInstance()->GetClientVersion(clientVersion);
    bWritten = bWritten && WriteString(writer, "version", clientVersion);
    std::string updateVersion;
    CSingleton<CConfig>::GetInstance()->GetUpdateVersion(updateVersion);
    bWritten = bWritten && WriteString(writer, "update_version", updateVersion);
    std::string machineName;
    CSingleton<CConfig>::GetInstance()->GetMachineName(machineName);
    bWritten = bWritten && WriteString(writer, "machine_name", machineName) &&
               WriteLiteral(writer, "rule_version", "");

    if (!m_bUptimeSent) {
        const uint64_t seconds = zul::CGetTickClock::GetOsClock() / 1000U;
        m_bUptimeSent = true;
        if (seconds == 0) {
            bWritten = bWritten && WriteLiteral(writer, "uptime", "N/A");
        } else {
            bWritten = bWritten && WriteString(writer, "uptime",
                                               zul::CStringUtil::IntToString(
                                                   static_cast<long>(seconds), nullptr, 10));
        }
    }

    const CUnameTexts names;
    std::string osVersion;
    CSingleton<CConfig>::GetInstance()->GetSysInfo(osVersion);
    bWritten = bWritten && WriteString(writer, "sysinfo", names.Release(), names.ReleaseLength()) &&
               WriteString(writer, "platform", names.Platform(), names.PlatformLength()) &&
               WriteString(writer, "os_version", osVersion);

    std::vector<std::string> ipList;
    CSingleton<CConfig>::GetInstance()->GetLocalIpList(ipList, kMaxIpCount);
    bWritten = bWritten && writer.Key("ip_list") && writer.StartArray();
    for (const std::string& ip : ipList) {
        bWritten =
            bWritten && writer.String(ip.data(), static_cast<rapidjson::SizeType>(ip.size()));
    }
    bWritten = bWritten && writer.EndArray() && WriteLiteral(writer, "build_time", kBuildTime) &&
               WriteLiteral(writer, "architecture", kArchitecture);

    const std::string sandboxId = zul::CMicroVmSandboxInfo::GetSandboxId();
    if (!sandboxId.empty()) {
        bWritten = bWritten && WriteString(writer, "micro_vm_sandbox_id", sandboxId);
    }
    if (!(bWritten && writer.EndObject())) {
        return false;
    }
    body.assign(buffer.GetString(), buffer.GetSize());
    return true;
}
