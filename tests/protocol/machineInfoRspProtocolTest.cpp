/*
 * Checks the serialized machine report byte for byte against text put together by Body(), a plain
 * writer that shares no code with the report class. A test changes what the fake host answers,
 * makes the same change in m_expected, and lets ExpectBody serialize and compare. The build time
 * is the one part copied from the report under test, so a separate test checks its form. Uptime is
 * written only by the first Serialize of an object, so tests that keep one report must clear the
 * expected uptime after that.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fakeHost.h"
#include "protocol/machineInfoRspProtocol.h"

namespace {

using orvel_test::CFakeHost;

// What a report should hold. Every text is written as it must appear between the quotes
// of the body, escapes included. The defaults are the fake host's defaults.
struct ExpectedReport {
    std::string cmdIdx;
    std::string version = "1.0.0";
    std::string updateVersion;
    std::string machineName = "test-host";
    // No value means that the member is left out of the body, which is not the same as an empty
    // string. sandboxId works the same way.
    std::optional<std::string> uptime = "61";
    std::string sysinfo;
    std::string platform;
    std::string osVersion = "Test OS 1";
    std::vector<std::string> ipList;
    std::optional<std::string> sandboxId;
};

// Adds the quotes and escapes nothing, so the caller has to pass text that is already escaped.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Writes the members in their fixed order and without white space. Members that no test varies,
// such as "iresult" and "architecture", are literals here. The two optional members have fixed
// places: uptime comes between "rule_version" and "sysinfo", and the sandbox id comes last.
std::string Body(const ExpectedReport& r, const std::string& buildTime) {
    std::string body = "{\"cmd_idx\":" + Quoted(r.cmdIdx) +
                       ",\"iresult\":1,\"sresult\":\"success\",\"version\":" + Quoted(r.version) +
                       ",\"update_version\":" + Quoted(r.updateVersion) +
                       ",\"machine_name\":" + Quoted(r.machineName) + ",\"rule_version\":\"\"";
    if (r.uptime) {
        body += ",\"uptime\":" + Quoted(*r.uptime);
    }
    body += ",\"sysinfo\":" + Quoted(r.sysinfo) + ",\"platform\":" + Quoted(r.platform) +
            ",\"os_version\":" + Quoted(r.osVersion) + ",\"ip_list\":[";
    for (size_t i = 0; i < r.ipList.size(); ++i) {
        body += (i == 0 ? "" : ",") + Quoted(r.ipList[i]);
    }
    body += "],\"build_time\":" + Quoted(buildTime) + ",\"architecture\":\"x86\"";
    if (r.sandboxId) {
        body += ",\"micro_vm_sandbox_id\":" + Quoted(*r.sandboxId);
    }
    return body + "}";
}

// The 20 characters after "build_time":" in body, or "" when the member is missing.
std::string BuildTimeOf(const std::string& body) {
    // The key includes the opening quote of the value, so the substring starts at the first
    // character of the value. Its length is that of a compiler date, a space and a compiler time:
    // 11 + 1 + 8 = 20.
    const std::string key = "\"build_time\":\"";
    const size_t pos = body.find(key);
    return pos == std::string::npos ? std::string() : body.substr(pos + key.size(), 20);
}

class MachineInfoRspProtocolTest : public testing::Test {
protected:
    void SetUp() override {
        CFakeHost::Get().Reset();
        struct utsname names {};
        // A fatal failure in SetUp keeps the test body from running, so no test compares against
        // empty system names by accident.
        ASSERT_EQ(0, uname(&names));
        m_expected.sysinfo = names.release;
        // The report joins both names with an underscore, for example "Linux_x86_64".
        m_expected.platform = std::string(names.sysname) + "_" + names.machine;
    }

    // Serializes into a body that held older text and checks type and every byte.
    void ExpectBody(CMachineInfoRspProtocol& report, const ExpectedReport& expected) {
        std::string type = "stale";
        std::string body = "{\"stale\":true}";
        ASSERT_TRUE(report.Serialize(type, body));
        EXPECT_EQ("T_MSG_MACHINE_INFO_RSP", type);
        EXPECT_EQ(Body(expected, BuildTimeOf(body)), body);
    }

    // Uses a new report on each call, so the uptime is expected every time. The caller must have
    // set expected.cmdIdx to "7" to match.
    void ExpectBody(const ExpectedReport& expected) {
        CMachineInfoRspProtocol report;
        report.SetCmdIdx("7");
        ExpectBody(report, expected);
    }

    ExpectedReport m_expected;  // the fake's defaults, with the real uname, cmd_idx "7"
};

TEST_F(MachineInfoRspProtocolTest, WritesEveryMemberInOrderCompactly) {
    m_expected.cmdIdx = "7";
    ExpectBody(m_expected);
    // The host was asked for at most 32 addresses.
    EXPECT_EQ(32, CFakeHost::Get().GetLocalIpListLimit());
}

TEST_F(MachineInfoRspProtocolTest, EveryGetterAsksTheInstanceRecordedAtThatMoment) {
    // The host records another configuration object after each getter; a report that
    // held on to the first object would keep asking it.
    CConfig* const pHostConfig = CSingleton<CConfig>::GetInstance();
    CConfig other;  // records itself as the instance
    // Constructing other has replaced the recorded instance, so the host's object is put back to
    // be the one in force when the report starts.
    CSingleton<CConfig>::m_pInstance = pHostConfig;
    std::vector<const CConfig*> recorded;
    std::vector<const CConfig*> asked;
    // Notes who is the instance and who was really asked, then switches. After the first getter
    // the count is 1, so other becomes the instance; after the second it is the host's object
    // again. The five getters should thus reach host, other, host, other, host.
    CFakeHost::Get().SetConfigGetterHook([&](const CConfig* pReceiver) {
        recorded.push_back(CSingleton<CConfig>::GetInstance());
        asked.push_back(pReceiver);
        CSingleton<CConfig>::m_pInstance = asked.size() % 2 == 1 ? &other : pHostConfig;
    });

    m_expected.cmdIdx = "7";
    ExpectBody(m_expected);
    EXPECT_EQ(5u, asked.size());
    // Equal lists mean that each call went to the object recorded at that moment; a kept pointer
    // would fail at the second entry.
    EXPECT_EQ(recorded, asked);
    CFakeHost::Get().Reset();  // records the fake's own object again before other dies
}

TEST_F(MachineInfoRspProtocolTest, BuildTimeIsTheCompilerDateAndTime) {
    CMachineInfoRspProtocol report;
    std::string type;
    std::string body;
    ASSERT_TRUE(report.Serialize(type, body));
    // The compiler pads a day below 10 with a space, hence two blanks before such a day.
    // regex_match must cover the whole text, so a missing member, which gives "", fails too.
    const std::regex stamp(
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ( [1-9]|[12][0-9]|3[01]) "
        "[0-9]{4} ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]");
    EXPECT_TRUE(std::regex_match(BuildTimeOf(body), stamp)) << body;
}

TEST_F(MachineInfoRspProtocolTest, UptimeIsWholeSecondsOrNotAvailable) {
    // Seconds are milliseconds divided by 1000 with the rest dropped: 61999 gives 61. A result of
    // zero is shown as "N/A". The last two rows do not fit in 32 bits, so they catch a clock value
    // that is narrowed before the division.
    const struct {
        uint64_t ms;
        const char* uptime;
    } kCases[] = {
        {0, "N/A"},
        {999, "N/A"},
        {1000, "1"},
        {1999, "1"},
        {61999, "61"},
        {1099511627776ULL, "1099511627"},
        {UINT64_MAX, "18446744073709551"},
    };
    m_expected.cmdIdx = "7";
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.ms) + " ms");
        CFakeHost::Get().SetOsClock(c.ms);
        m_expected.uptime = c.uptime;
        ExpectBody(m_expected);
    }
}

TEST_F(MachineInfoRspProtocolTest, OnlyTheFirstSerializeCarriesUptime) {
    for (uint64_t ms : {999ULL, 5000ULL}) {  // "N/A" counts as reported too
        SCOPED_TRACE(std::to_string(ms) + " ms");
        CFakeHost::Get().SetOsClock(ms);
        CMachineInfoRspProtocol report;
        report.SetCmdIdx("7");
        m_expected.cmdIdx = "7";
        m_expected.uptime = ms < 1000 ? "N/A" : "5";
        ExpectBody(report, m_expected);
        // From the second call on the member must be gone; the third call shows that it does not
        // come back.
        m_expected.uptime.reset();
        ExpectBody(report, m_expected);
        ExpectBody(report, m_expected);
    }
}

TEST_F(MachineInfoRspProtocolTest, CmdIdxIsEmptyUntilSetAndTheLastValueCounts) {
    CMachineInfoRspProtocol report;
    m_expected.cmdIdx = "";
    ExpectBody(report, m_expected);
    // The first Serialize has used up the uptime of this object, even though no cmd_idx had been
    // set by then.
    m_expected.uptime.reset();
    report.SetCmdIdx("1");
    report.SetCmdIdx("2");
    m_expected.cmdIdx = "2";
    ExpectBody(report, m_expected);
}

// The two members stay in the body as empty strings; they are not dropped as uptime and the
// sandbox id can be.
TEST_F(MachineInfoRspProtocolTest, FailingUnameLeavesSysinfoAndPlatformEmpty) {
    CFakeHost::Get().SetUnameFails(true);
    m_expected.cmdIdx = "7";
    m_expected.sysinfo = "";
    m_expected.platform = "";
    ExpectBody(m_expected);  // os_version still comes from the host
}

TEST_F(MachineInfoRspProtocolTest, IpListKeepsTheHostsOrder) {
    m_expected.cmdIdx = "7";
    ExpectBody(m_expected);  // no addresses: an empty array
    CFakeHost::Get().SetIpList({"10.0.0.2", "192.168.1.9", "fe80::1%eth0"});
    m_expected.ipList = {"10.0.0.2", "192.168.1.9", "fe80::1%eth0"};
    ExpectBody(m_expected);
}

TEST_F(MachineInfoRspProtocolTest, StringsAreEscapedAndTakenWhole) {
    CFakeHost::Get().SetMachineName("q\"b\\s/x");
    CFakeHost::Get().SetClientVersion("\b\t\n\f\r");
    CFakeHost::Get().SetUpdateVersion("\x01\x1a\x1f\x7f");
    // The length is passed because a plain literal would end at the NUL: 6 + 1 + 3 = 10 characters
    // here and 7 + 1 + 1 = 9 for the address below.
    CFakeHost::Get().SetSysInfo(std::string("Debian\0 12", 10));
    CFakeHost::Get().SetIpList({std::string("1.2.3.4\0x", 9), "\xe4\xb8\xad"});
    m_expected.cmdIdx = "\xc3\xa9\xf0\x9f\x98\x80";
    m_expected.machineName = "q\\\"b\\\\s/x";  // the solidus stays as it is
    m_expected.version = "\\b\\t\\n\\f\\r";
    m_expected.updateVersion = "\\u0001\\u001A\\u001F\x7f";
    m_expected.osVersion = "Debian\\u0000 12";
    m_expected.ipList = {"1.2.3.4\\u0000x", "\xe4\xb8\xad"};

    CMachineInfoRspProtocol report;
    report.SetCmdIdx("\xc3\xa9\xf0\x9f\x98\x80");  // UTF-8 goes out byte for byte
    ExpectBody(report, m_expected);
}

TEST_F(MachineInfoRspProtocolTest, SandboxIdFollowsArchitectureWhenThereIsOne) {
    // Outer white space is trimmed and inner space stays: " \tsb-5 6\r\n" gives "sb-5 6". When
    // nothing is left, the member is omitted. A file of 5000 characters yields the first 4096, the
    // size of the single read.
    const struct {
        const char* what;
        bool bPresent;
        bool bReadable;
        std::string content;
        std::optional<std::string> id;
    } kCases[] = {
        {"no file", false, false, "", std::nullopt},
        {"unreadable", true, false, "sb-1", std::nullopt},
        {"empty", true, true, "", std::nullopt},
        {"white space only", true, true, " \t\r\n\v\f", std::nullopt},
        {"id and line end", true, true, "sb-1234\n", "sb-1234"},
        {"id in white space", true, true, " \tsb-5 6\r\n", "sb-5 6"},
        {"longer than a read", true, true, std::string(5000, 'a'), std::string(4096, 'a')},
    };
    m_expected.cmdIdx = "7";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Clears the paths and reads recorded for the previous case, which are compared exactly
        // below.
        CFakeHost::Get().Reset();
        CFakeHost::Get().SetSandboxFile(c.bPresent, c.bReadable, c.content);
        m_expected.sandboxId = c.id;
        ExpectBody(m_expected);

        EXPECT_EQ(std::vector<std::string>{"/run/sandbox/.SANDBOX_ID"},
                  CFakeHost::Get().IsFilePaths());
        const std::vector<orvel_test::FileRead> reads = CFakeHost::Get().FileReads();
        // Without a file no read may be tried, whereas an unreadable file still costs one attempt.
        // The assertion also guards reads[0].
        ASSERT_EQ(c.bPresent ? 1u : 0u, reads.size());
        if (c.bPresent) {
            EXPECT_EQ("/run/sandbox/.SANDBOX_ID", reads[0].path);
            EXPECT_EQ(0, reads[0].offset);
            EXPECT_EQ(4096, reads[0].length);
            EXPECT_TRUE(reads[0].bFlag);
        }
    }
}

}  // namespace
