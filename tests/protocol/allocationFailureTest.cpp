// Every heap allocation of a delivery made to fail in turn.
//
// For each failure point the delivery runs in a child process of its own, so that a crash
// shows as that point's result. The child makes the nth allocation of the delivery fail;
// the delivery must then either complete normally or end with std::bad_alloc. When it
// ended before the host heard of it (the body was still being read), nothing may have been
// applied. Either way the next delivery, without failure, must do all it should: the module
// stays usable. The sweep goes on until a child no longer reaches its failure point, which
// must be exactly one past the allocations counted for a delivery in this process.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "allocationFailure.h"
#include "confMsgHandlerMgr.h"
#include "control/orvelControlPrivate.h"
#include "controlTestSupport.h"
#include "fakeHost.h"
#include "protocol/machineInfoProHandler.h"
#include "protocol/pushClientConfProHandler.h"

namespace {

using orvel_test::CFakeHost;
using ConfMap = std::map<std::string, std::string>;

// How a child's delivery at one failure point ended: its exit status. Any other status (a
// signal, a sanitizer's report) is a failure as well.
enum Outcome : int {
    kNotReached = 40,   // the delivery needed fewer allocations; it did all it should
    kThrown,            // std::bad_alloc left the delivery; the module works afterwards
    kAbsorbed,          // it completed normally and did all it should; so did the next one
    kIncomplete,        // it completed normally but did not do all it should
    kAppliedWhileRead,  // it failed before the host heard of it, yet something was applied
    kOtherException,    // an exception other than std::bad_alloc left it
    kUnusableAfter,     // the next delivery, without failure, did not do all it should
};

std::string Describe(int status) {
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status));
    }
    switch (WEXITSTATUS(status)) {
        case kNotReached:
            return "the failure point was not reached";
        case kThrown:
            return "std::bad_alloc";
        case kAbsorbed:
            return "completed normally";
        case kIncomplete:
            return "completed normally, but incompletely";
        case kAppliedWhileRead:
            return "failed while the body was read, yet applied something";
        case kOtherException:
            return "an exception other than std::bad_alloc";
        case kUnusableAfter:
            return "the next delivery did not do all it should";
        default:
            return "exit status " + std::to_string(WEXITSTATUS(status));
    }
}

// Runs attempt(n) in a child process for every failure point n of a delivery that makes
// nPoints allocations, and one past them, and fails the test for each point whose child
// did not end as it must.
template <typename Attempt>
void Sweep(long nPoints, Attempt attempt) {
    long nThrown = 0;
    long nAbsorbed = 0;
    long nWrong = 0;
    std::string firstWrong;  // the first few, one per line
    for (long n = 1; n <= nPoints + 1; ++n) {
        const pid_t pid = fork();
        ASSERT_NE(-1, pid);
        if (pid == 0) {
            _exit(attempt(n));  // no exit handlers: the child only reports
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        const int outcome = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (n > nPoints ? outcome == kNotReached : outcome == kThrown || outcome == kAbsorbed) {
            nThrown += outcome == kThrown ? 1 : 0;
            nAbsorbed += outcome == kAbsorbed ? 1 : 0;
            continue;
        }
        if (++nWrong <= 10) {
            firstWrong += "allocation " + std::to_string(n) + " of " + std::to_string(nPoints) +
                          ": " + Describe(status) + "\n";
        }
    }
    EXPECT_EQ(0, nWrong) << firstWrong;
    testing::Test::RecordProperty("failure_points", static_cast<int>(nPoints));
    testing::Test::RecordProperty("thrown", static_cast<int>(nThrown));
    testing::Test::RecordProperty("absorbed", static_cast<int>(nAbsorbed));
}

class AllocationFailureTest : public testing::Test {
protected:
    void SetUp() override {
        if (!orvel_test::AllocationFailureAvailable()) {
            GTEST_SKIP() << "this build's sanitizer offers no allocator to wrap";
        }
        CFakeHost::Get().Reset();
        orvel_test::ResetRegistrySingleton();
        CSingleton<CConfMsgHandlerMgr>::NewInstance()->AddMsgHandler(&m_listener);
    }
    void TearDown() override { orvel_test::ResetRegistrySingleton(); }
    orvel_test::CRecordingListener m_listener;
};

// ---- pushed configuration ----

// What the store holds before every push.
const ConfMap kPriorStore = {{"keep", "old"}, {"https_enable", "0"}};

// 200 string switches, "https_enable" among them, and members that are passed over.
std::string LargePush(ConfMap& conf) {
    std::string body = R"({"client_conf":{"n":1,"o":{"x":"y"},"a":[],)";
    for (int i = 0; i < 199; ++i) {
        const std::string suffix = std::to_string(1000 + i).substr(1);
        const std::string name = "switch_" + suffix;
        const std::string value = "value_" + suffix;
        body += "\"" + name + "\":\"" + value + "\",";
        conf[name] = value;
    }
    body += R"("https_enable":"1"},"other":[1,2,3]})";
    conf["https_enable"] = "1";
    return body;
}

const char kFollowingPush[] = R"({"client_conf":{"after":"yes","https_enable":"0"}})";
const ConfMap kFollowingConf = {{"after", "yes"}, {"https_enable", "0"}};

class PushAllocationFailureTest : public AllocationFailureTest {
protected:
    void SetUp() override {
        AllocationFailureTest::SetUp();
        m_strBody = LargePush(m_conf);
        for (const ConfMap* pMap :
             {&kPriorStore, &kFollowingConf, static_cast<const ConfMap*>(&m_conf)}) {
            for (const auto& entry : *pMap) {
                m_vecProbe.push_back(entry.first);
            }
        }
    }

    // The state before a push: the prior store, nothing recorded.
    void Prepare() {
        ConfMap prior = kPriorStore;
        m_owner.SetMapConf(prior);
        CFakeHost::Get().Reset();
        m_listener.m_nCalls = 0;
    }

    ConfMap Store() {
        ConfMap found;
        for (const std::string& name : m_vecProbe) {
            std::string value;
            if (m_owner.GetSwitchByKey(name, value)) {
                found[name] = value;
            }
        }
        return found;
    }

    bool Applied(const ConfMap& conf, bool bHttps) {
        const CFakeHost& host = CFakeHost::Get();
        return host.OnlineConfs() == std::vector<ConfMap>{conf} && Store() == conf &&
               host.HttpsCalls() == std::vector<bool>{bHttps} && m_listener.m_nCalls == 1;
    }

    bool NothingApplied() {
        const CFakeHost& host = CFakeHost::Get();
        return host.OnlineConfs().empty() && Store() == kPriorStore && host.HttpsCalls().empty() &&
               m_listener.m_nCalls == 0;
    }

    // One push with the nth allocation failing, then one without failure.
    int Attempt(long n) {
        Prepare();
        orvel_test::ArmAllocationFailure(n);
        bool bThrown = false;
        try {
            m_handler.handler(m_strBody);
        } catch (const std::bad_alloc&) {
            bThrown = true;
        } catch (...) {
            orvel_test::DisarmAllocationFailure();
            return kOtherException;
        }
        const bool bFailed = orvel_test::AllocationFailureHappened();
        orvel_test::DisarmAllocationFailure();
        if (!bFailed) {
            return !bThrown && Applied(m_conf, true) ? kNotReached : kIncomplete;
        }
        if (!bThrown && !Applied(m_conf, true)) {
            return kIncomplete;
        }
        // The host's copy comes first: before it, the push was still being read.
        if (bThrown && CFakeHost::Get().OnlineConfs().empty() && !NothingApplied()) {
            return kAppliedWhileRead;
        }

        Prepare();
        try {
            m_handler.handler(kFollowingPush);
        } catch (...) {
            return kUnusableAfter;
        }
        if (!Applied(kFollowingConf, false)) {
            return kUnusableAfter;
        }
        return bThrown ? kThrown : kAbsorbed;
    }

    COrvelControlPrivate m_owner;
    CPushClientConfProHandler m_handler{&m_owner};
    std::string m_strBody;
    ConfMap m_conf;
    std::vector<std::string> m_vecProbe;
};

TEST_F(PushAllocationFailureTest, EveryFailurePointLeavesTheModuleUsable) {
    // Once to settle what the first delivery sets up, once to count.
    Prepare();
    m_handler.handler(m_strBody);
    Prepare();
    orvel_test::ArmAllocationFailure(0);
    m_handler.handler(m_strBody);
    const long nPoints = orvel_test::DisarmAllocationFailure();
    ASSERT_TRUE(Applied(m_conf, true));
    if (orvel_test::AllocationFailureCoversNew()) {
        ASSERT_GE(nPoints, 200) << "a map of 200 switches takes 200 blocks at least";
    } else {
        ASSERT_GE(nPoints, 3) << "the body's pool and the two parse stacks take a block each";
    }

    Sweep(nPoints, [this](long n) { return Attempt(n); });
}

// ---- machine-information request ----

const char kRequest[] = R"({"cmd_idx":"42","traceId":"trace-1","other":[1,{"a":"b"}]})";
const char kFollowingRequest[] = R"({"cmd_idx":"43","traceId":"trace-2"})";

class MachineInfoAllocationFailureTest : public AllocationFailureTest {
protected:
    // The state before a request: a host with addresses and a sandbox, nothing recorded.
    static void Prepare() {
        CFakeHost& host = CFakeHost::Get();
        host.Reset();
        host.SetMachineName("a-machine-name-longer-than-a-short-string");
        host.SetIpList({"192.168.10.20", "10.0.0.1", "fe80::1234:5678:9abc:def0"});
        host.SetSandboxFile(true, true, "sandbox-0123456789abcdef\n");
    }

    // The one reply to a request with cmdIdx and traceId, whole, and no log line.
    static bool Answered(const std::string& cmdIdx, const std::string& traceId) {
        const CFakeHost& host = CFakeHost::Get();
        const std::vector<orvel_test::SentMessage> sent = host.Sent();
        const std::string head = R"({"cmd_idx":")" + cmdIdx + "\",";
        const std::string tail = R"("micro_vm_sandbox_id":"sandbox-0123456789abcdef"})";
        return host.Logs().empty() && sent.size() == 1 &&
               sent[0].type == "T_MSG_MACHINE_INFO_RSP" && sent[0].traceId == traceId &&
               sent[0].body.compare(0, head.size(), head) == 0 &&
               sent[0].body.size() > tail.size() &&
               sent[0].body.compare(sent[0].body.size() - tail.size(), tail.size(), tail) == 0;
    }

    // One request with the nth allocation failing, then one without failure.
    int Attempt(long n) {
        Prepare();
        orvel_test::ArmAllocationFailure(n);
        bool bThrown = false;
        try {
            m_handler.handler(kRequest);
        } catch (const std::bad_alloc&) {
            bThrown = true;
        } catch (...) {
            orvel_test::DisarmAllocationFailure();
            return kOtherException;
        }
        const bool bFailed = orvel_test::AllocationFailureHappened();
        orvel_test::DisarmAllocationFailure();
        if (!bFailed) {
            return !bThrown && Answered("42", "trace-1") ? kNotReached : kIncomplete;
        }
        if (!bThrown && !Answered("42", "trace-1")) {
            return kIncomplete;
        }
        // The reply is the host's first news of a request: a failed one sends nothing.
        if (bThrown && !(CFakeHost::Get().Sent().empty() && CFakeHost::Get().Logs().empty())) {
            return kAppliedWhileRead;
        }

        Prepare();
        try {
            m_handler.handler(kFollowingRequest);
        } catch (...) {
            return kUnusableAfter;
        }
        if (!Answered("43", "trace-2")) {
            return kUnusableAfter;
        }
        return bThrown ? kThrown : kAbsorbed;
    }

    CMachineInfoProHandler m_handler;
};

TEST_F(MachineInfoAllocationFailureTest, EveryFailurePointLeavesTheModuleUsable) {
    Prepare();
    m_handler.handler(kRequest);
    Prepare();
    orvel_test::ArmAllocationFailure(0);
    m_handler.handler(kRequest);
    const long nPoints = orvel_test::DisarmAllocationFailure();
    ASSERT_TRUE(Answered("42", "trace-1"));
    if (orvel_test::AllocationFailureCoversNew()) {
        ASSERT_GE(nPoints, 5) << "the reply's strings take heap blocks";
    } else {
        ASSERT_GE(nPoints, 1) << "the writer's level stack takes a block";
    }

    Sweep(nPoints, [this](long n) { return Attempt(n); });
}

}  // namespace
