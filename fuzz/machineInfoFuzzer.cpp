// Fuzz target: the machine-information handler with any body.
//
// Each call must end in exactly one of the outcomes the handler allows: a reply and no log
// line; a "cmd_idx Empty" line and a reply with "cmd_idx" "-1"; or one rejection line and
// no reply. Which one is worked out from a reading of the body made apart from the module,
// itself checked against RapidJSON's default reading wherever the two are meant to agree.
// Every reply must be compact JSON with the fixed members in their fixed order. Each input
// is delivered in the four framings of framingCheck.h.

#include <sys/utsname.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fakeHost.h"
#include "framingCheck.h"
#include "fuzzCheck.h"
#include "protocol/json.h"
#include "protocol/machineInfoProHandler.h"
#include "referenceBody.h"

// clang-format off
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
// clang-format on

namespace {

using orvel_fuzz::CReferenceBody;
using orvel_fuzz::JsonType;
using orvel_fuzz::ReferenceMember;
using orvel_test::CFakeHost;
using orvel_test::LogEntry;

// Host answers with something to escape, and a sandbox id, so that every optional and
// escaped part of the reply is written on every call.
const char kMachineName[] = "host \"q\" \\ \x01\t\xc3\xa9";
const std::vector<std::string> kIpList = {"192.0.2.1", "198.51.100.7", "2001:db8::1"};
const char kSandboxId[] = "sbx-42";

struct UnameFields {
    std::string release;
    std::string platform;
};

UnameFields RealUname() {
    struct utsname names {};
    if (uname(&names) != 0) {
        return UnameFields();
    }
    return UnameFields{names.release, std::string(names.sysname) + "_" + names.machine};
}

void SetUpHost() {
    CFakeHost& host = CFakeHost::Get();
    host.Reset();
    host.SetMachineName(kMachineName);
    host.SetIpList(kIpList);
    host.SetSandboxFile(true, true, std::string(" ") + kSandboxId + "\n");
}

using CompactWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Passes the reader's events to a compact writer. A number's text goes through as it is:
// RapidJSON 1.1.0's Writer::RawNumber would quote it.
class CRecomposer : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CRecomposer> {
public:
    explicit CRecomposer(CompactWriter& writer) : m_writer(writer) {}
    bool Null() { return m_writer.Null(); }
    bool Bool(bool b) { return m_writer.Bool(b); }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
        return m_writer.RawValue(str, length, rapidjson::kNumberType);
    }
    bool String(const char* str, rapidjson::SizeType length, bool) {
        return m_writer.String(str, length);
    }
    bool StartObject() { return m_writer.StartObject(); }
    bool Key(const char* str, rapidjson::SizeType length, bool) {
        return m_writer.Key(str, length);
    }
    bool EndObject(rapidjson::SizeType count) { return m_writer.EndObject(count); }
    bool StartArray() { return m_writer.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return m_writer.EndArray(count); }

private:
    CompactWriter& m_writer;
};

// The text a compact writer makes of body's events; equal to body exactly when body is
// valid JSON written compactly with the writer's escapes.
bool Recompose(const std::string& body, std::string& out) {
    rapidjson::MemoryStream memory(body.data(), body.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
    rapidjson::StringBuffer buffer;
    CompactWriter compact(buffer);
    CRecomposer writer(compact);
    rapidjson::Reader reader;
    constexpr unsigned kFlags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    if (reader.Parse<kFlags>(input, writer).IsError()) {
        return false;
    }
    out.assign(buffer.GetString(), buffer.GetSize());
    return true;
}

bool IsBuildTime(const std::string& text) {
    // "Mmm dd yyyy hh:mm:ss", the day with a blank before a single digit.
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (text.size() != 20) {
        return false;
    }
    bool bMonth = false;
    for (const char* month : kMonths) {
        bMonth = bMonth || text.compare(0, 3, month) == 0;
    }
    const std::string pattern = "AAA_D9_9999_99:99:99";
    for (size_t i = 3; i < pattern.size(); ++i) {
        const char c = text[i];
        const char p = pattern[i];
        const bool bDigit = c >= '0' && c <= '9';
        if ((p == '9' && !bDigit) || (p == 'D' && !bDigit && c != ' ') || (p == '_' && c != ' ') ||
            (p == ':' && c != ':')) {
            return false;
        }
    }
    return bMonth;
}

void CheckReply(const std::string& body, const std::string& cmdIdx) {
    std::string recomposed;
    FUZZ_CHECK(Recompose(body, recomposed), "the reply is JSON");
    FUZZ_CHECK(recomposed == body, "the reply is compact");

    const CReferenceBody reply(body);
    orvel_fuzz::CheckDefaultReading(body, reply);
    FUZZ_CHECK(reply.RootType() == JsonType::kObject, "the reply is an object");
    const UnameFields names = RealUname();
    struct Expected {
        const char* name;
        JsonType type;
        std::string value;
    };
    const std::vector<Expected> expected = {
        {"cmd_idx", JsonType::kString, cmdIdx},
        {"iresult", JsonType::kNumber, "1"},
        {"sresult", JsonType::kString, "success"},
        {"version", JsonType::kString, "1.0.0"},
        {"update_version", JsonType::kString, ""},
        {"machine_name", JsonType::kString, kMachineName},
        {"rule_version", JsonType::kString, ""},
        {"uptime", JsonType::kString, "61"},  // the fake clock stands at 61,999 ms
        {"sysinfo", JsonType::kString, names.release},
        {"platform", JsonType::kString, names.platform},
        {"os_version", JsonType::kString, "Test OS 1"},
        {"ip_list", JsonType::kArray, ""},
        {"build_time", JsonType::kString, ""},
        {"architecture", JsonType::kString, "x86"},
        {"micro_vm_sandbox_id", JsonType::kString, kSandboxId},
    };
    const std::vector<ReferenceMember>& members = reply.Members();
    FUZZ_CHECK(members.size() == expected.size(), "every member once");
    for (size_t i = 0; i < expected.size(); ++i) {
        const ReferenceMember& member = members[i];
        FUZZ_CHECK(member.name == expected[i].name, expected[i].name);
        FUZZ_CHECK(member.type == expected[i].type, expected[i].name);
        if (member.name == "build_time") {
            FUZZ_CHECK(IsBuildTime(member.value), member.value.c_str());
        } else if (member.name == "ip_list") {
            FUZZ_CHECK(member.members.size() == kIpList.size(), "three addresses");
            for (size_t j = 0; j < kIpList.size(); ++j) {
                FUZZ_CHECK(member.members[j].type == JsonType::kString, "address type");
                FUZZ_CHECK(member.members[j].value == kIpList[j], "address in host order");
            }
        } else {
            FUZZ_CHECK(member.value == expected[i].value, expected[i].name);
        }
    }
}

void CheckOneOutcome(const std::string& body) {
    const CFakeHost& host = CFakeHost::Get();
    const std::vector<LogEntry> logs = host.Logs();
    const std::vector<orvel_test::SentMessage> sent = host.Sent();

    const char* rejection = nullptr;
    const CReferenceBody request(body);
    orvel_fuzz::CheckDefaultReading(body, request);
    if (body.empty()) {
        rejection = "Machine Info Msg Null";
    } else if (!request.Parsed()) {
        rejection = "jsonMsg parse error for msg machine";
    } else if (request.RootType() != JsonType::kObject) {
        rejection = "jsonMsg Empty for msg machine";
    }
    if (rejection != nullptr) {
        FUZZ_CHECK(logs.size() == 1 && logs[0] == (LogEntry{2, rejection}), rejection);
        FUZZ_CHECK(sent.empty(), "a rejected request gets no reply");
        return;
    }

    auto firstString = [&request](const char* name) {
        const ReferenceMember* pMember = request.FirstMember(name);
        if (pMember == nullptr || pMember->type != JsonType::kString) {
            return std::string();
        }
        return CReferenceBody::CutAtNul(pMember->value);
    };
    std::string cmdIdx = firstString("cmd_idx");
    if (cmdIdx.empty()) {
        FUZZ_CHECK(logs.size() == 1 && logs[0] == (LogEntry{2, "cmd_idx Empty"}), "cmd_idx Empty");
        cmdIdx = "-1";
    } else {
        FUZZ_CHECK(logs.empty(), "a full request logs nothing");
    }
    FUZZ_CHECK(sent.size() == 1, "an accepted request gets one reply");
    FUZZ_CHECK(sent[0].type == "T_MSG_MACHINE_INFO_RSP", "reply type");
    FUZZ_CHECK(sent[0].traceId == firstString("traceId"), "the reply goes under the trace id");
    FUZZ_CHECK(sent[0].nFirst == 2 && sent[0].nSecond == 0, "SendMsg's fixed arguments");
    CheckReply(sent[0].body, cmdIdx);
}

void Deliver(const std::string& body) {
    SetUpHost();
    CMachineInfoProHandler handler;
    handler.handler(body);
    CheckOneOutcome(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    // What a request makes the module send: each reply's trace id and body.
    auto replies = []() {
        std::vector<std::pair<std::string, std::string>> sent;
        for (const orvel_test::SentMessage& message : CFakeHost::Get().Sent()) {
            sent.emplace_back(message.traceId, message.body);
        }
        return sent;
    };
    orvel_fuzz::DeliverFramings(body, size, "jsonMsg parse error for msg machine", Deliver,
                                replies);
    return 0;
}
