// Every heap allocation of a machine-information request made to fail in turn (see
// allocationFailureSweep.h): a failed request sends and logs nothing, and the next request
// is answered whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocationFailureSweep.h"
#include "fakeHost.h"
#include "protocol/machineInfoProHandler.h"

namespace {

using orvel_test::AllocationFailureTest;
using orvel_test::CFakeHost;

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
    void Deliver() override { m_handler.handler(m_strRequest); }

    // A failed request sends and logs nothing: the reply is the host's only news of it.
    std::string Check(bool bThrown) override {
        if (!bThrown) {
            return DidAll("42", "trace-1") ? "" : "completed normally, but incompletely\n";
        }
        return CFakeHost::Get().Sent().empty() && CFakeHost::Get().Logs().empty()
                   ? ""
                   : "failed, yet sent or logged something\n";
    }

    std::string Follow() override {
        Prepare();
        try {
            m_handler.handler(m_strFollowing);
        } catch (...) {
            return "the next request threw\n";
        }
        return DidAll("43", "trace-2") ? "" : "the next request did not do all it should\n";
    }

    // The one reply, whole, with the request's command index and trace id; no log line.
    bool DidAll(const std::string& cmdIdx, const std::string& traceId) {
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

    CMachineInfoProHandler m_handler;
    const std::string m_strRequest = kRequest;
    const std::string m_strFollowing = kFollowingRequest;
};

TEST_F(MachineInfoAllocationFailureTest, EveryFailurePointLeavesTheModuleUsable) {
    // The reply's strings take heap blocks; the writer's level stack takes one.
    EveryFailurePoint(5, 1);
}

}  // namespace
