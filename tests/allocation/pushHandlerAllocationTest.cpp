// Every heap allocation of a large push made to fail in turn (see allocationFailureSweep.h):
// a push that failed before the host's online-configuration call applied nothing; one whose
// store was in place when a host call failed still told the listeners; the next push does
// all it should.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "allocationFailureSweep.h"
#include "control/orvelControlPrivate.h"
#include "controlTestSupport.h"
#include "fakeHost.h"
#include "protocol/pushClientConfProHandler.h"

namespace {

using orvel_test::AllocationFailureTest;
using orvel_test::CFakeHost;
using orvel_test::CFindings;
using ConfMap = std::map<std::string, std::string>;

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
        m_bHttpsReturned = false;
        CFakeHost::Get().SetHttpsHook([this](bool) { m_bHttpsReturned = true; });
        m_listener.m_nCalls = 0;
    }

    // The bodies are made before the allocations are counted.
    void Deliver() override { m_handler.handler(m_strBody); }

    std::string Check(bool bThrown) override {
        CFindings findings;
        const CFakeHost& host = CFakeHost::Get();
        if (!bThrown) {
            findings.Expect(DidAll(m_conf, true), "completed normally, but incompletely");
        } else if (host.OnlineConfs().empty()) {
            // The host's online-configuration call comes first: before it, the push was
            // still being read.
            findings.Expect(
                Store() == kPriorStore && host.HttpsCalls().empty() && m_listener.m_nCalls == 0,
                "failed before the host's online-configuration call, yet applied something");
        } else if (Store() == m_conf && !m_bHttpsReturned) {
            // The store was in place when a host call of the push failed: the listeners
            // are still told, after the effects.
            findings.Expect(m_listener.m_nCalls == 1,
                            "the store was in place, yet the listener was called " +
                                std::to_string(m_listener.m_nCalls) + " times");
        } else {
            findings.Expect(m_listener.m_nCalls <= 1, "the listener was called twice");
        }
        return findings.Text();
    }

    std::string Follow() override {
        Prepare();
        try {
            m_handler.handler(m_strFollowing);
        } catch (...) {
            return "the next push threw\n";
        }
        return DidAll(kFollowingConf, false) ? "" : "the next push did not do all it should\n";
    }

    // The host's copy, the store, the HTTPS switch and the listener: all from the push.
    bool DidAll(const ConfMap& conf, bool bHttps) {
        const CFakeHost& host = CFakeHost::Get();
        return host.OnlineConfs() == std::vector<ConfMap>{conf} && Store() == conf &&
               host.HttpsCalls() == std::vector<bool>{bHttps} && m_listener.m_nCalls == 1;
    }

    ConfMap Store() { return orvel_test::StoredSwitches(m_owner, m_vecProbe); }

    COrvelControlPrivate m_owner;
    CPushClientConfProHandler m_handler{&m_owner};
    std::string m_strBody;
    const std::string m_strFollowing = kFollowingPush;
    ConfMap m_conf;
    std::vector<std::string> m_vecProbe;
    bool m_bHttpsReturned = false;  // the host's SetHttpsEnable returned
};

TEST_F(PushAllocationFailureTest, EveryFailurePointLeavesTheModuleUsable) {
    // A map of 200 switches takes 200 blocks; the body's pool and the two parse stacks take
    // one each.
    EveryFailurePoint(200, 3);
}

}  // namespace
