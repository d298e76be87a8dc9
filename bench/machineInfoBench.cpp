// BM_MachineInfoRequest: one full machine-information handler call on a typical request.
// BM_MachineInfoFloor: the least work that reply needs: parsing the request, the host
// calls the reply takes its values from (the five CConfig getters), the system calls
// (uname, the sandbox file check, the clock), writing the same reply straight through
// RapidJSON's Writer into the string that is sent, with no document for it, and the same
// SendMsg.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "benchCounters.h"
#include "benchHost.h"
#include "config.h"
#include "heapCounter.h"
#include "msgTransmit.h"
#include "protocol/json.h"
#include "protocol/unameTexts.h"

namespace {

const char kRequest[] = "{\"cmd_idx\":\"12345\",\"traceId\":\"abc-123-def\"}";
const char kRequestType[] = "T_MSG_MACHINE_INFO";
const char kReplyType[] = "T_MSG_MACHINE_INFO_RSP";
const char kSandboxIdPath[] = "/run/sandbox/.SANDBOX_ID";
const int kMaxIpCount = 32;
const size_t kParseStackCapacity = 1024;  // RapidJSON's default
// Room for a typical reply, in a buffer on the stack.
const size_t kReplyBufferSize = 2048;
const size_t kReplyReserve = 1024;

using ReplyAllocator = rapidjson::MemoryPoolAllocator<>;
using ReplyBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, ReplyAllocator>;
using FloorWriter = rapidjson::Writer<ReplyBuffer>;

// The module's "build_time", read from one of its replies, so that the floor writes the
// very same text.
std::string ModuleBuildTime() {
    CBenchHost::Get().Handler(kRequestType)->handler(kRequest);
    rapidjson::Document reply;
    reply.Parse(CBenchHost::Get().LastBody().c_str());
    if (!reply.IsObject()) {
        return std::string();
    }
    const auto member = reply.FindMember("build_time");
    if (member == reply.MemberEnd() || !member->value.IsString()) {
        return std::string();
    }
    return member->value.GetString();
}

// Appends the trimmed sandbox id of an existing file; nothing for an unreadable or blank
// one.
void ReadSandboxId(std::string& id) {
    const int fd = open(kSandboxIdPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    char content[4096];
    const ssize_t got = read(fd, content, sizeof(content));
    close(fd);
    if (got <= 0) {
        return;
    }
    const char* begin = content;
    const char* end = content + got;
    while (begin < end && std::strchr(" \t\n\v\f\r", *begin) != nullptr) {
        ++begin;
    }
    while (end > begin && std::strchr(" \t\n\v\f\r", end[-1]) != nullptr) {
        --end;
    }
    id.assign(begin, end);
}

void WriteString(FloorWriter& writer, const char* text) {
    writer.String(text, static_cast<rapidjson::SizeType>(std::strlen(text)));
}

void WriteString(FloorWriter& writer, const std::string& text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// The floor's reply, written into reply and sent. It is written into a buffer on the
// stack first, so that the one heap block it needs is the string that SendMsg takes.
void FloorReply(const std::string& request, const std::string& buildTime, std::string& reply) {
    char poolBuffer[1024];
    rapidjson::MemoryPoolAllocator<> pool(poolBuffer, sizeof(poolBuffer));
    rapidjson::CrtAllocator stackAllocator;  // else the parse makes one on the heap
    rapidjson::Document doc(&pool, kParseStackCapacity, &stackAllocator);
    doc.Parse(request.data(), request.size());
    const char* cmdIdx = "-1";
    const auto cmd = doc.FindMember("cmd_idx");
    if (cmd != doc.MemberEnd() && cmd->value.IsString() && cmd->value.GetString()[0] != '\0') {
        cmdIdx = cmd->value.GetString();
    }
    const auto trace = doc.FindMember("traceId");
    const std::string traceId =
        trace != doc.MemberEnd() && trace->value.IsString() ? trace->value.GetString() : "";

    CConfig* pConfig = CSingleton<CConfig>::GetInstance();
    std::string version;
    pConfig->GetClientVersion(version);
    std::string updateVersion;
    pConfig->GetUpdateVersion(updateVersion);
    std::string machineName;
    pConfig->GetMachineName(machineName);
    std::string osVersion;
    pConfig->GetSysInfo(osVersion);
    std::vector<std::string> ips;
    pConfig->GetLocalIpList(ips, kMaxIpCount);

    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const uint64_t seconds = static_cast<uint64_t>(now.tv_sec);
    char uptime[24];
    const auto digitsEnd = std::to_chars(uptime, uptime + sizeof(uptime), seconds).ptr;

    // The report's own reading of uname: any implementation makes this call and these two
    // texts.
    const CUnameTexts names;

    std::string sandboxId;
    struct stat info {};
    if (stat(kSandboxIdPath, &info) == 0 && S_ISREG(info.st_mode)) {
        ReadSandboxId(sandboxId);
    }

    alignas(std::max_align_t) char replyChunk[kReplyBufferSize];
    ReplyAllocator replyPool(replyChunk, sizeof(replyChunk));
    ReplyBuffer buffer(&replyPool, kReplyReserve);
    FloorWriter writer(buffer);
    writer.StartObject();
    writer.Key("cmd_idx");
    WriteString(writer, cmdIdx);
    writer.Key("iresult");
    writer.Int(1);
    writer.Key("sresult");
    writer.String("success");
    writer.Key("version");
    WriteString(writer, version);
    writer.Key("update_version");
    WriteString(writer, updateVersion);
    writer.Key("machine_name");
    WriteString(writer, machineName);
    writer.Key("rule_version");
    writer.String("");
    writer.Key("uptime");
    writer.String(uptime, static_cast<rapidjson::SizeType>(digitsEnd - uptime));
    writer.Key("sysinfo");
    writer.String(names.Release(), static_cast<rapidjson::SizeType>(names.ReleaseLength()));
    writer.Key("platform");
    writer.String(names.Platform(), static_cast<rapidjson::SizeType>(names.PlatformLength()));
    writer.Key("os_version");
    WriteString(writer, osVersion);
    writer.Key("ip_list");
    writer.StartArray();
    for (const std::string& ip : ips) {
        WriteString(writer, ip);
    }
    writer.EndArray();
    writer.Key("build_time");
    WriteString(writer, buildTime);
    writer.Key("architecture");
    writer.String("x86");
    if (!sandboxId.empty()) {
        writer.Key("micro_vm_sandbox_id");
        WriteString(writer, sandboxId);
    }
    writer.EndObject();
    reply.assign(buffer.GetString(), buffer.GetSize());
    GetMsgTransmitInstance()->SendMsg(kReplyType, reply, traceId, 2, 0);
}

void BM_MachineInfoRequest(benchmark::State& state) {
    IProtocolHandler* pHandler = CBenchHost::Get().Handler(kRequestType);
    if (pHandler == nullptr) {
        state.SkipWithError("no machine-information handler registered");
        return;
    }
    const std::string request = kRequest;
    pHandler->handler(request);  // the host's kept reply reaches its full size

    const long sentBefore = CBenchHost::Get().SentCount();
    CHeapCounter::Start();
    pHandler->handler(request);
    const CHeapCounter::Usage usage = CHeapCounter::Stop();

    for (auto _ : state) {
        pHandler->handler(request);
    }
    if (CBenchHost::Get().SentCount() - sentBefore != state.iterations() + 1) {
        state.SkipWithError("a request went unanswered");
        return;
    }
    SetHeapCounters(state, usage);
}
BENCHMARK(BM_MachineInfoRequest);

void BM_MachineInfoFloor(benchmark::State& state) {
    const std::string buildTime = ModuleBuildTime();
    const std::string request = kRequest;
    // The floor must send what the module sends; the uptime may tick between the two.
    bool bSame = false;
    for (int attempt = 0; attempt < 3 && !bSame; ++attempt) {
        CBenchHost::Get().Handler(kRequestType)->handler(request);
        const std::string moduleReply = CBenchHost::Get().LastBody();
        std::string reply;
        FloorReply(request, buildTime, reply);
        bSame = CBenchHost::Get().LastBody() == moduleReply;
    }
    if (!bSame) {
        state.SkipWithError("the floor's reply differs from the module's");
        return;
    }

    const long sentBefore = CBenchHost::Get().SentCount();
    CHeapCounter::Start();
    {
        std::string reply;
        FloorReply(request, buildTime, reply);
    }
    const CHeapCounter::Usage usage = CHeapCounter::Stop();

    for (auto _ : state) {
        std::string reply;
        FloorReply(request, buildTime, reply);
    }
    if (CBenchHost::Get().SentCount() - sentBefore != state.iterations() + 1) {
        state.SkipWithError("a reply was not sent");
        return;
    }
    SetHeapCounters(state, usage);
}
BENCHMARK(BM_MachineInfoFloor);

}  // namespace
