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

// The report's writer. It keeps its first failure: once a write has failed, every later
// one is skipped and Succeeded() stays false, so the report is dropped whole, never sent
// with a member missing.
class CReportWriter {
public:
    explicit CReportWriter(orvel_json::StringBuffer& buffer) : m_writer(buffer) {}

    void StartObject() { Latch(m_bSucceeded && m_writer.StartObject()); }
    void EndObject() { Latch(m_bSucceeded && m_writer.EndObject()); }

    // One string member, its value written whole, by its length: a NUL inside stays part
    // of it.
    void String(const char* name, const char* text, size_t length) {
        Latch(m_bSucceeded && m_writer.Key(name) &&
              m_writer.String(text, static_cast<rapidjson::SizeType>(length)));
    }
    void String(const char* name, const std::string& text) {
        String(name, text.data(), text.size());
    }
    // A member whose value is a fixed text, its length known from the literal.
    template <size_t N>
    void Literal(const char* name, const char (&text)[N]) {
        String(name, text, N - 1);
    }
    void Int(const char* name, int nValue) {
        Latch(m_bSucceeded && m_writer.Key(name) && m_writer.Int(nValue));
    }

    // A member whose value is an array of strings.
    void StringArray(const char* name, const std::vector<std::string>& texts) {
        Latch(m_bSucceeded && m_writer.Key(name) && m_writer.StartArray());
        for (const std::string& text : texts) {
            Latch(m_bSucceeded &&
                  m_writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size())));
        }
        Latch(m_bSucceeded && m_writer.EndArray());
    }

    bool Succeeded() const { return m_bSucceeded; }

private:
    // Every write above is made only while m_bSucceeded holds (the && before it), and its
    // outcome becomes the new m_bSucceeded.
    void Latch(bool bSucceeded) { m_bSucceeded = bSucceeded; }

    orvel_json::Writer<orvel_json::StringBuffer> m_writer;
    bool m_bSucceeded = true;
};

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
    CReportWriter writer(buffer);
    writer.StartObject();
    writer.String("cmd_idx", m_strCmdIdx);
    writer.Int("iresult", 1);
    writer.Literal("sresult", "success");

    // The host's configuration object is fetched anew for every getter: the host may
    // replace it at any time, and the report never holds on to one.
    std::string clientVersion;
    CSingleton<CConfig>::GetInstance()->GetClientVersion(clientVersion);
    writer.String("version", clientVersion);
    std::string updateVersion;
    CSingleton<CConfig>::GetInstance()->GetUpdateVersion(updateVersion);
    writer.String("update_version", updateVersion);
    std::string machineName;
    CSingleton<CConfig>::GetInstance()->GetMachineName(machineName);
    writer.String("machine_name", machineName);
    writer.Literal("rule_version", "");

    if (!m_bUptimeSent) {
        const uint64_t seconds = zul::CGetTickClock::GetOsClock() / 1000U;
        m_bUptimeSent = true;
        if (seconds == 0) {
            writer.Literal("uptime", "N/A");
        } else {
            writer.String("uptime",
                          zul::CStringUtil::IntToString(static_cast<long>(seconds), nullptr, 10));
        }
    }

    const CUnameTexts names;
    std::string osVersion;
    CSingleton<CConfig>::GetInstance()->GetSysInfo(osVersion);
    writer.String("sysinfo", names.Release(), names.ReleaseLength());
    writer.String("platform", names.Platform(), names.PlatformLength());
    writer.String("os_version", osVersion);

    std::vector<std::string> ipList;
    CSingleton<CConfig>::GetInstance()->GetLocalIpList(ipList, kMaxIpCount);
    writer.StringArray("ip_list", ipList);
    writer.Literal("build_time", kBuildTime);
    writer.Literal("architecture", kArchitecture);

    const std::string sandboxId = zul::CMicroVmSandboxInfo::GetSandboxId();
    if (!sandboxId.empty()) {
        writer.String("micro_vm_sandbox_id", sandboxId);
    }
    writer.EndObject();
    if (!writer.Succeeded()) {
        return false;
    }
    body.assign(buffer.GetString(), buffer.GetSize());
    return true;
}
