// The process's one order of pushes across module instances: a module stopped and a new
// one started and pushed to while a push of the old one is still in a host call. The host
// must never have two push calls in flight, and everything must end at the newest push:
// the host's copy, the new module's store, the HTTPS switch and what the listeners last
// saw. And a stop must leave a handler that the transmitter refused (and freed) alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "confMsgHandlerMgr.h"
#include "fakeHost.h"
#include "hostCallGate.h"
#include "orvelControl.h"

namespace {

using orvel_test::CFakeHost;
using orvel_test::CHostCallGate;
using ConfMap = std::map<std::string, std::string>;

const char kPush[] = "T_MSG_PUSH_CLIENT_CONF";
const char kFirstPush[] = R"({"client_conf":{"https_enable":"1","push":"1"}})";
const char kSecondPush[] = R"({"client_conf":{"https_enable":"0","push":"2"}})";

// Another module's listener: on its first call, made by that module's own OnWork, it
// pushes; at every call it notes which push the started module's switches come from.
class CPushingListener : public IConfMsgHandler {
public:
    bool OnConfMsg() override {
        if (!m_bPushed) {
            m_bPushed = true;
            CFakeHost::Get().Deliver(kPush, kFirstPush);
        }
        std::string push = "none";
        COrvelControl* const pControl = CSingleton<COrvelControl>::GetInstance();
        if (pControl != nullptr) {
            pControl->GetSwitchByKey("push", push);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecSeen.push_back(push);
        return true;
    }

    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecSeen;
    }

private:
    bool m_bPushed = false;  // touched by the run's thread only
    std::mutex m_mutex;
    std::vector<std::string> m_vecSeen;
};

// Where the first push's host calls are held.
enum class HeldAt {
    kOnlineConf,  // inside SetOnlineClientConf, before the store is written
    kHttpsCall,   // after the store write, inside SetHttpsEnable before it takes effect
};

class PushSequenceTest : public testing::TestWithParam<HeldAt> {
protected:
    void SetUp() override {
        CFakeHost::Get().Reset();
        orvel_test::ResetRegistrySingleton();
    }
    void TearDown() override {
        CFakeHost::Get().Reset();
        orvel_test::ResetRegistrySingleton();
    }

    // Counts the push calls in flight, from the start of each to its end, and keeps the
    // host's copy as a host that writes it out slowly would: at the end of the call.
    void WatchPushCalls(CHostCallGate& gate, HeldAt heldAt) {
        CFakeHost& host = CFakeHost::Get();
        host.SetHostCallHook([this, &gate, heldAt](const char* call) {
            const std::string name(call);
            if (name == "online_conf" || name == "https") {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_nMostInFlight = std::max(m_nMostInFlight, ++m_nInFlight);
            }
            if ((heldAt == HeldAt::kOnlineConf && name == "online_conf") ||
                (heldAt == HeldAt::kHttpsCall && name == "https")) {
                gate.Hold();
            }
        });
        host.SetOnlineConfHook([this](const ConfMap& conf) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hostCopy = conf;
            --m_nInFlight;
        });
        host.SetHttpsHook([this](bool) {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_nInFlight;
        });
    }

    std::mutex m_mutex;
    int m_nInFlight = 0;
    int m_nMostInFlight = 0;
    ConfMap m_hostCopy;
};

// Another module's direct run has a listener that pushes; the push is applied by that
// run's thread as it ends. While a host call of that push is held, the test stops the
// module, starts a new one and pushes to it.
TEST_P(PushSequenceTest, RestartDuringAPushEndsAtTheNewestPush) {
    CHostCallGate gate;
    WatchPushCalls(gate, GetParam());
    auto control = std::make_unique<COrvelControl>();
    ASSERT_TRUE(control->Init("orvel-test"));
    // The other module's own reference keeps the registry for its run.
    ASSERT_TRUE(CConfMsgHandlerMgr::AcquireInstance());
    CConfMsgHandlerMgr* const pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    CPushingListener listener;
    const unsigned long id = pRegistry->AddMsgHandler(&listener);
    ASSERT_NE(0u, id);

    std::future<void> run = std::async(std::launch::async, [pRegistry] { pRegistry->OnWork(); });
    if (gate.AwaitHeld()) {
        control.reset();  // the stop
        control = std::make_unique<COrvelControl>();
        EXPECT_TRUE(control->Init("orvel-test"));
        EXPECT_TRUE(CFakeHost::Get().Deliver(kPush, kSecondPush));
    }
    gate.Open();
    if (orvel_test::AwaitOrFail(run, "the other module's run and its push")) {
        run.get();
    }

    EXPECT_EQ(1, m_nMostInFlight) << "push calls in flight at once";
    EXPECT_EQ((ConfMap{{"https_enable", "0"}, {"push", "2"}}), m_hostCopy);
    std::string push;
    EXPECT_TRUE(control->GetSwitchByKey("push", push));
    EXPECT_EQ("2", push);
    const std::vector<bool> https = CFakeHost::Get().HttpsCalls();
    ASSERT_FALSE(https.empty());
    EXPECT_FALSE(https.back()) << "the HTTPS switch ends at the first push's value";
    const std::vector<std::string> seen = listener.Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ("2", seen.back()) << "the listeners were last told of an older push";

    pRegistry->RemoveMsgHandler(id);
    control.reset();
    CConfMsgHandlerMgr::ReleaseInstance();
    EXPECT_EQ(nullptr, CSingleton<CConfMsgHandlerMgr>::GetInstance());
}

INSTANTIATE_TEST_SUITE_P(HeldPoints, PushSequenceTest,
                         testing::Values(HeldAt::kOnlineConf, HeldAt::kHttpsCall),
                         [](const testing::TestParamInfo<HeldAt>& info) {
                             return info.param == HeldAt::kOnlineConf ? "InOnlineConfCall"
                                                                      : "InHttpsCall";
                         });

// The transmitter owns what it is handed and may free a handler it refuses at once: the
// stop then passes that pointer back to RemoveHandler and uses it for nothing else (a
// sanitizer or valgrind sees any other use).
TEST(RefusedHandlerTest, StopLeavesAFreedRefusedHandlerAlone) {
    for (const char* type : {"T_MSG_MACHINE_INFO", kPush}) {
        SCOPED_TRACE(type);
        CFakeHost& host = CFakeHost::Get();
        host.Reset();
        orvel_test::ResetRegistrySingleton();
        host.RefuseAddHandler(type);
        host.FreeRefusedHandlers();
        {
            COrvelControl control;
            EXPECT_FALSE(control.Init("orvel-test"));
        }
        const std::vector<std::string> events = host.Events();
        EXPECT_NE(events.end(),
                  std::find(events.begin(), events.end(), std::string("remove_handler:") + type));
        EXPECT_EQ(nullptr, CSingleton<CConfMsgHandlerMgr>::GetInstance());
    }
    CFakeHost::Get().Reset();
}

}  // namespace
