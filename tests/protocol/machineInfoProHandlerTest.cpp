/*
 * Feeds raw JSON request bodies to a CMachineInfoProHandler and checks, through the fake host,
 * which log lines and which reply come out. A table of bodies is played one by one by Check, while
 * the other tests look at the whole reply body, at repeated requests and at requests from several
 * threads. Whole bodies are not spelled out here: a CMachineInfoRspProtocol filled by the test
 * supplies the text that the reply must equal. The fake host is one shared object that collects
 * logs and messages, so it is reset before a delivery whose records are compared.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fakeHost.h"
#include "protocol/json.h"
#include "protocol/machineInfoProHandler.h"
#include "protocol/machineInfoRspProtocol.h"

namespace {

using orvel_test::CFakeHost;

// The texts carry no level; Errors() adds it. The first two end the request without a reply, while
// the third still lets a reply go out, with "-1" as its cmd_idx.
const char kParseError[] = "jsonMsg parse error for msg machine";
const char kNotObject[] = "jsonMsg Empty for msg machine";
const char kNoCmdIdx[] = "cmd_idx Empty";

// "level:text" per entry, so that a mismatch prints readably.
std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (const orvel_test::LogEntry& entry : CFakeHost::Get().Logs()) {
        lines.push_back(std::to_string(entry.level) + ":" + entry.text);
    }
    return lines;
}

// Turns the bare texts of a case into the form LogLines() gives, at level 2: "cmd_idx Empty"
// becomes "2:cmd_idx Empty". The same text logged at another level therefore counts as a mismatch.
std::vector<std::string> Errors(const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    for (const std::string& text : texts) {
        lines.push_back("2:" + text);
    }
    return lines;
}

// The "cmd_idx" of a reply body; the body itself is checked byte for byte elsewhere.
std::string ReplyCmdIdx(const std::string& body) {
    rapidjson::Document doc;
    doc.Parse(body.data(), body.size());
    // A failed parse leaves the document null, so this test covers malformed bodies as well as
    // roots of another kind.
    if (!doc.IsObject()) {
        return "<not an object>";
    }
    const auto member = doc.FindMember("cmd_idx");
    if (member == doc.MemberEnd() || !member->value.IsString()) {
        return "<no cmd_idx>";
    }
    return std::string(member->value.GetString(), member->value.GetStringLength());
}

// One body and its outcome. Check reads cmdIdx and traceId only when bReply is true, so rejected
// cases leave them empty.
struct HandlerCase {
    const char* name;
    std::string body;
    std::vector<std::string> logs;
    bool bReply;
    std::string cmdIdx;  // of the reply
    std::string traceId;
};

// googletest builds a new fixture, and with it a new handler, for each test, but the fake host
// lives on between tests and has to be reset by hand.
class MachineInfoProHandlerTest : public testing::Test {
protected:
    void SetUp() override { CFakeHost::Get().Reset(); }

    // One delivery of c.body: exactly the logs of c, and one reply or none.
    void Check(const HandlerCase& c) {
        // The table test calls this many times within one SetUp; without the reset, logs and
        // messages of earlier cases would add up and break the exact comparisons.
        CFakeHost::Get().Reset();
        m_handler.handler(c.body);
        EXPECT_EQ(Errors(c.logs), LogLines());
        const std::vector<orvel_test::SentMessage> sent = CFakeHost::Get().Sent();
        // The assertion guards sent[0] below. It leaves only this function on failure, so the
        // remaining cases of the table still run.
        ASSERT_EQ(c.bReply ? 1u : 0u, sent.size());
        if (c.bReply) {
            EXPECT_EQ("T_MSG_MACHINE_INFO_RSP", sent[0].type);
            EXPECT_EQ(c.cmdIdx, ReplyCmdIdx(sent[0].body));
            EXPECT_EQ(c.traceId, sent[0].traceId);
            EXPECT_EQ(2, sent[0].nFirst);
            EXPECT_EQ(0, sent[0].nSecond);
        }
    }

    CMachineInfoProHandler m_handler;
};

TEST_F(MachineInfoProHandlerTest, AnswersOrRejectsEachBody) {
    const HandlerCase kCases[] = {
        {"both members", R"({"cmd_idx":"7","traceId":"trace-1"})", {}, true, "7", "trace-1"},
        {"other members and order ignored",
         R"({"traceId":"t","x":[1,{"cmd_idx":"inner"}],"cmd_idx":"9","y":null})",
         {},
         true,
         "9",
         "t"},
        {"white space around the root",
         " \r\n{\"cmd_idx\":\"7\",\"traceId\":\"t\"}\t ",
         {},
         true,
         "7",
         "t"},
        {"blank cmd_idx is not empty", R"({"cmd_idx":" ","traceId":"t"})", {}, true, " ", "t"},
        {"non-ASCII cmd_idx",
         "{\"cmd_idx\":\"\xc3\xa9\",\"traceId\":\"t\"}",
         {},
         true,
         "\xc3\xa9",
         "t"},
        {"cmd_idx cut at NUL", R"({"cmd_idx":"ab\u0000cd","traceId":"t"})", {}, true, "ab", "t"},
        {"first cmd_idx wins",
         R"({"cmd_idx":"1","traceId":"a","cmd_idx":"2","traceId":"b"})",
         {},
         true,
         "1",
         "a"},

        {"empty body", "", {"Machine Info Msg Null"}, false, "", ""},
        {"blanks only", "   ", {kParseError}, false, "", ""},
        {"line end only", "\n", {kParseError}, false, "", ""},
        {"not JSON", "cmd_idx=7", {kParseError}, false, "", ""},
        {"cut short", R"({"cmd_idx":"7")", {kParseError}, false, "", ""},
        {"text after the root", R"({"cmd_idx":"7","traceId":"t"} x)", {kParseError}, false, "", ""},
        {"second root", R"({"cmd_idx":"7"}{})", {kParseError}, false, "", ""},
        {"NUL then garbage after the root",
         R"({"cmd_idx":"7","traceId":"t"})" + std::string(1, '\0') + "garbage",
         {kParseError},
         false,
         "",
         ""},
        {"array root", R"([{"cmd_idx":"7"}])", {kNotObject}, false, "", ""},
        {"string root", R"("cmd_idx")", {kNotObject}, false, "", ""},
        {"number root", "7", {kNotObject}, false, "", ""},
        {"true root", "true", {kNotObject}, false, "", ""},
        {"false root", "false", {kNotObject}, false, "", ""},
        {"null root", "null", {kNotObject}, false, "", ""},

        {"empty object", "{}", {kNoCmdIdx}, true, "-1", ""},
        {"cmd_idx missing", R"({"traceId":"t"})", {kNoCmdIdx}, true, "-1", "t"},
        {"cmd_idx a number", R"({"cmd_idx":7,"traceId":"t"})", {kNoCmdIdx}, true, "-1", "t"},
        {"cmd_idx empty", R"({"cmd_idx":"","traceId":"t"})", {kNoCmdIdx}, true, "-1", "t"},
        {"cmd_idx starts with NUL",
         R"({"cmd_idx":"\u0000x","traceId":"t"})",
         {kNoCmdIdx},
         true,
         "-1",
         "t"},
        {"cmd_idx an object",
         R"({"cmd_idx":{"v":"7"},"traceId":"t"})",
         {kNoCmdIdx},
         true,
         "-1",
         "t"},
        {"cmd_idx null", R"({"cmd_idx":null,"traceId":"t"})", {kNoCmdIdx}, true, "-1", "t"},
        {"first cmd_idx a number",
         R"({"cmd_idx":7,"cmd_idx":"2","traceId":"t"})",
         {kNoCmdIdx},
         true,
         "-1",
         "t"},
        {"names differ in case",
         R"({"CMD_IDX":"5","Cmd_Idx":"6","TraceId":"t","TRACEID":"u"})",
         {kNoCmdIdx},
         true,
         "-1",
         ""},

        {"traceId missing", R"({"cmd_idx":"7"})", {}, true, "7", ""},
        {"traceId a number", R"({"cmd_idx":"7","traceId":12})", {}, true, "7", ""},
        {"traceId an array", R"({"cmd_idx":"7","traceId":["t"]})", {}, true, "7", ""},
        {"traceId cut at NUL", R"({"cmd_idx":"7","traceId":"t\u0000u"})", {}, true, "7", "t"},
    };
    for (const HandlerCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Check(c);
    }
}

TEST_F(MachineInfoProHandlerTest, SendsTheReportUnchanged) {
    m_handler.handler(R"({"cmd_idx":"42","traceId":"trace-9"})");
    // The report is a new object because only the first Serialize of an object writes the uptime.
    // Both bodies can be equal because the fake host gives the same answers to the handler and to
    // this report.
    CMachineInfoRspProtocol report;
    report.SetCmdIdx("42");
    std::string type;
    std::string body;
    ASSERT_TRUE(report.Serialize(type, body));

    const std::vector<orvel_test::SentMessage> sent = CFakeHost::Get().Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(type, sent[0].type);
    EXPECT_EQ(body, sent[0].body);
}

TEST_F(MachineInfoProHandlerTest, EveryRequestGetsAFreshReport) {
    m_handler.handler(R"({"cmd_idx":"1"})");
    m_handler.handler(R"({"cmd_idx":"2"})");
    const std::vector<orvel_test::SentMessage> sent = CFakeHost::Get().Sent();
    ASSERT_EQ(2u, sent.size());
    // A report object writes its uptime just once, so a handler that kept one report for all
    // requests would lose this member in the second reply. The value 61 comes from the fake host's
    // default clock.
    EXPECT_NE(std::string::npos, sent[0].body.find("\"uptime\":\"61\"")) << sent[0].body;
    EXPECT_NE(std::string::npos, sent[1].body.find("\"uptime\":\"61\"")) << sent[1].body;
    EXPECT_EQ("2", ReplyCmdIdx(sent[1].body));
}

TEST_F(MachineInfoProHandlerTest, ConcurrentRequestsEachGetTheirOwnReply) {
    // One handler object serves every delivering thread at once, as the transmitter
    // uses it; every third request has no cmd_idx, so that logging overlaps as well.
    constexpr int kThreads = 8;
    constexpr int kRequestsEach = 30;
    // Set before any thread starts and left alone until the end, so the replies and the reports
    // built afterwards list the same addresses.
    CFakeHost::Get().SetIpList({"192.0.2.1", "2001:db8::1"});
    // An empty result stands for a request without the member. With 30 requests per thread these
    // are numbers 0, 3, 6 up to 27; request 4 of thread 2 gets "2-4".
    auto cmdIdxOf = [](int nThread, int nRequest) {
        return nRequest % 3 == 0 ? std::string()
                                 : std::to_string(nThread) + "-" + std::to_string(nRequest);
    };
    // Unique for each thread and request. It is the key that ties a reply to its request, since
    // the requests without a cmd_idx all share "-1".
    auto traceIdOf = [](int nThread, int nRequest) {
        return "trace-" + std::to_string(nThread) + "-" + std::to_string(nRequest);
    };

    // Holds the threads back until all of them exist, so that their requests overlap instead of
    // running one thread after the other.
    std::promise<void> start;
    const std::shared_future<void> started = start.get_future().share();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest may be captured by
        // reference, as the threads are joined before those objects go away.
        threads.emplace_back([&, t] {
            started.wait();
            for (int i = 0; i < kRequestsEach; ++i) {
                const std::string cmdIdx = cmdIdxOf(t, i);
                std::string body = "{\"traceId\":\"" + traceIdOf(t, i) + "\"";
                if (!cmdIdx.empty()) {
                    body += ",\"cmd_idx\":\"" + cmdIdx + "\"";
                }
                m_handler.handler(body + "}");
            }
        });
    }
    start.set_value();
    // Joining first means that every handler call has returned before the messages and logs are
    // read.
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::map<std::string, std::string> expected;  // trace id to reply body
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRequestsEach; ++i) {
            const std::string cmdIdx = cmdIdxOf(t, i);
            CMachineInfoRspProtocol report;
            // Mirrors the handler's replacement for a missing cmd_idx.
            report.SetCmdIdx(cmdIdx.empty() ? "-1" : cmdIdx);
            std::string type;
            ASSERT_TRUE(report.Serialize(type, expected[traceIdOf(t, i)]));
        }
    }
    const std::vector<orvel_test::SentMessage> sent = CFakeHost::Get().Sent();
    ASSERT_EQ(expected.size(), sent.size());
    std::map<std::string, std::string> replies;
    for (const orvel_test::SentMessage& message : sent) {
        EXPECT_EQ("T_MSG_MACHINE_INFO_RSP", message.type);
        EXPECT_EQ(2, message.nFirst);
        EXPECT_EQ(0, message.nSecond);
        // emplace refuses a second reply with the same trace id. Together with the equal counts, 8
        // * 30 = 240, and the lookup below, this proves exactly one reply per request.
        EXPECT_TRUE(replies.emplace(message.traceId, message.body).second) << message.traceId;
    }
    for (const auto& entry : expected) {
        const auto reply = replies.find(entry.first);
        ASSERT_NE(replies.end(), reply) << entry.first;
        EXPECT_EQ(entry.second, reply->second) << entry.first;
    }
    // The integer division rounds up: (30 + 2) / 3 = 10 requests per thread lack the member, which
    // makes 80 lines. They are all alike, so the order in which threads log does not matter.
    const std::vector<std::string> noCmdIdx(kThreads * ((kRequestsEach + 2) / 3),
                                            std::string("2:") + kNoCmdIdx);
    EXPECT_EQ(noCmdIdx, LogLines());
}

}  // namespace
