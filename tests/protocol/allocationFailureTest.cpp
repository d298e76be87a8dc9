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

// Runs one delivery per failure point of a delivery, each in a child process.
//
// A derived fixture says what its delivery is, how it is set up and what it must do;
// EveryFailurePoint counts the allocations of one delivery, then makes each of them fail in
// turn, and fails the test for every point whose child did not end as it must.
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

    // The state before a delivery: nothing recorded.
    virtual void Prepare() = 0;
    // The delivery under test, or the one that follows it.
    virtual void Deliver(bool bFollowing) = 0;
    // True when that delivery did all it should.
    virtual bool DidAll(bool bFollowing) = 0;
    // False when the failed delivery applied something before the host heard of it, that
    // is while the body was still being read.
    virtual bool NothingAppliedUnheard() = 0;

    // REQUIRES: a delivery takes at least nMinimum allocations (nMinimumOfMalloc when
    // operator new does not fail); a smaller count means the wrappers see nothing.
    void EveryFailurePoint(long nMinimum, long nMinimumOfMalloc);

    orvel_test::CRecordingListener m_listener;

private:
    // One delivery with the nth allocation failing, then one without failure.
    int Attempt(long n);
};

int AllocationFailureTest::Attempt(long n) {
    Prepare();
    orvel_test::ArmAllocationFailure(n);
    bool bThrown = false;
    try {
        Deliver(false);
    } catch (const std::bad_alloc&) {
        bThrown = true;
    } catch (...) {
        orvel_test::DisarmAllocationFailure();
        return kOtherException;
    }
    const bool bFailed = orvel_test::AllocationFailureHappened();
    orvel_test::DisarmAllocationFailure();
    if (!bFailed) {
        return !bThrown && DidAll(false) ? kNotReached : kIncomplete;
    }
    if (!bThrown && !DidAll(false)) {
        return kIncomplete;
    }
    if (bThrown && !NothingAppliedUnheard()) {
        return kAppliedWhileRead;
    }

    Prepare();
    try {
        Deliver(true);
    } catch (...) {
        return kUnusableAfter;
    }
    if (!DidAll(true)) {
        return kUnusableAfter;
    }
    return bThrown ? kThrown : kAbsorbed;
}

void AllocationFailureTest::EveryFailurePoint(long nMinimum, long nMinimumOfMalloc) {
    // Once to settle what the first delivery sets up, once to count.
    Prepare();
    Deliver(false);
    Prepare();
    orvel_test::ArmAllocationFailure(0);
    Deliver(false);
    const long nPoints = orvel_test::DisarmAllocationFailure();
    ASSERT_TRUE(DidAll(false));
    ASSERT_GE(nPoints, orvel_test::AllocationFailureCoversNew() ? nMinimum : nMinimumOfMalloc);

    long nThrown = 0;
    long nAbsorbed = 0;
    long nWrong = 0;
    std::string firstWrong;  // the first few, one per line
    for (long n = 1; n <= nPoints + 1; ++n) {
        const pid_t pid = fork();
        ASSERT_NE(-1, pid);
        if (pid == 0) {
            _exit(Attempt(n));  // no exit handlers: the child only reports
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        // One past the count, the child must no longer reach its failure point.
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
    RecordProperty("failure_points", static_cast<int>(nPoints));
    RecordProperty("thrown", static_cast<int>(nThrown));
    RecordProperty("absorbed", static_cast<int>(nAbsorbed));
}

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
        for (const ConfMap& map : {kPriorStore, kFollowingConf, m_conf}) {
            for (const auto& entry : map) {
                m_vecProbe.push_back(entry.first);
            }
        }
    }

    // The prior store, nothing recorded, nobody notified.
    void Prepare() override {
        ConfMap prior = kPriorStore;
        m_owner.SetMapConf(prior);
        CFakeHost::Get().Reset();
        m_listener.m_nCalls = 0;
    }

    // The bodies are made before the allocations are counted.
    void Deliver(bool bFollowing) override {
        m_handler.handler(bFollowing ? m_strFollowing : m_strBody);
    }

    // The host's copy, the store, the HTTPS switch and the listener: all from the push.
    bool DidAll(bool bFollowing) override {
        const ConfMap& conf = bFollowing ? kFollowingConf : m_conf;
        const CFakeHost& host = CFakeHost::Get();
        return host.OnlineConfs() == std::vector<ConfMap>{conf} && Store() == conf &&
               host.HttpsCalls() == std::vector<bool>{!bFollowing} && m_listener.m_nCalls == 1;
    }

    // The host's copy comes first: before it, the push was still being read.
    bool NothingAppliedUnheard() override {
        const CFakeHost& host = CFakeHost::Get();
        return !host.OnlineConfs().empty() ||
               (Store() == kPriorStore && host.HttpsCalls().empty() && m_listener.m_nCalls == 0);
    }

    ConfMap Store() { return orvel_test::StoredSwitches(m_owner, m_vecProbe); }

    COrvelControlPrivate m_owner;
    CPushClientConfProHandler m_handler{&m_owner};
    std::string m_strBody;
    const std::string m_strFollowing = kFollowingPush;
    ConfMap m_conf;
    std::vector<std::string> m_vecProbe;
};

TEST_F(PushAllocationFailureTest, EveryFailurePointLeavesTheModuleUsable) {
    // A map of 200 switches takes 200 blocks; the body's pool and the two parse stacks take
    // one each.
    EveryFailurePoint(200, 3);
}

// ---- machine-information request ----

const char kRequest[] = R"({"cmd_idx":"42","traceId":"trace-1","other":[1,{"a":"b"}]})";
const char kFollowingRequest[] = R"({"cmd_idx":"43","traceId":"trace-2"})";

class MachineInfoAllocationFailureTest : public AllocationFailureTest {
protected:
    // A host with addresses and a sandbox, nothing recorded.
    void Prepare() override {
        CFakeHost& host = CFakeHost::Get();
        host.Reset();
        host.SetMachineName("a-machine-name-longer-than-a-short-string");
        host.SetIpList({"192.168.10.20", "10.0.0.1", "fe80::1234:5678:9abc:def0"});
        host.SetSandboxFile(true, true, "sandbox-0123456789abcdef\n");
    }

    // The bodies are made before the allocations are counted.
    void Deliver(bool bFollowing) override {
        m_handler.handler(bFollowing ? m_strFollowing : m_strRequest);
    }

    // The one reply, whole, with the request's command index and trace id; no log line.
    bool DidAll(bool bFollowing) override {
        const std::string cmdIdx = bFollowing ? "43" : "42";
        const std::string traceId = bFollowing ? "trace-2" : "trace-1";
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

    // The reply is the host's only news of a request: a failed one sends and logs nothing.
    bool NothingAppliedUnheard() override {
        return CFakeHost::Get().Sent().empty() && CFakeHost::Get().Logs().empty();
    }

    CMachineInfoProHandler m_handler;
    const std::string m_strRequest = kRequest;
    const std::string m_strFollowing = kFollowingRequest;
};

TEST_F(MachineInfoAllocationFailureTest, EveryFailurePointLeavesTheModuleUsable) {
    // The reply's strings take heap blocks; the writer's level stack takes one.
    EveryFailurePoint(5, 1);
}

}  // namespace
