// Calls into the started module from inside its own work: a push that the host delivers
// from inside a push's host calls, a listener that pushes while a push on another thread
// is under way, and a listener that stops the module. A fault here shows as a wrong final
// state, a use of freed memory (under AddressSanitizer) or two threads waiting on each
// other for good (the test then hangs until its timeout).

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "confMsgHandlerMgr.h"
#include "controlTestSupport.h"
#include "fakeHost.h"
#include "hostContracts.h"
#include "httpClient.h"
#include "orvelControl.h"

namespace {

using orvel_test::CFakeHost;
using orvel_test::CRecordingListener;
using ConfMap = std::map<std::string, std::string>;
using Registry = CSingleton<CConfMsgHandlerMgr>;

const char kPush[] = "T_MSG_PUSH_CLIENT_CONF";

// The body of a push whose switches all say where it comes from.
std::string Body(const std::string& from, const char* https) {
    return R"({"client_conf":{"from":")" + from + R"(","https_enable":")" + https + R"("}})";
}
ConfMap Conf(const std::string& from, const char* https) {
    return {{"from", from}, {"https_enable", https}};
}

// An HTTP client whose host drains its transmitter's queue from inside SetHttpsEnable,
// before the new setting takes effect: states holds the setting as each call ended.
class CDrainingHttpClient : public IHttpClient {
public:
    bool SetHttpsEnable(bool bEnable) override {
        if (m_fnInside) {
            std::function<void()> inside = std::move(m_fnInside);
            m_fnInside = nullptr;
            inside();
        }
        m_states.push_back(bEnable);
        return true;
    }

    std::function<void()> m_fnInside;  // run once, inside the next call
    std::vector<bool> m_states;
};

class NestedCallsTest : public testing::Test {
protected:
    void SetUp() override { Start(); }
    void TearDown() override {
        m_pControl.reset();
        CFakeHost::Get().Reset();  // puts the fake's HTTP client back
        orvel_test::ResetRegistrySingleton();
    }

    // A started module with the recording listener live.
    void Start() {
        CFakeHost::Get().Reset();
        orvel_test::ResetRegistrySingleton();
        CHostContracts::SetHttpClient(&m_http);
        m_pControl = std::make_unique<COrvelControl>();
        EXPECT_TRUE(m_pControl->Init("orvel-host"));
        Registry::GetInstance()->AddMsgHandler(&m_listener);
        m_listener.m_probe = [this] { m_storesSeen.push_back(Store()); };
    }

    static void Deliver(const std::string& body) {
        EXPECT_TRUE(CFakeHost::Get().Deliver(kPush, body));
    }

    ConfMap Store() const {
        ConfMap store;
        for (const char* name : {"from", "https_enable"}) {
            std::string value;
            if (m_pControl->GetSwitchByKey(name, value)) {
                store[name] = value;
            }
        }
        return store;
    }

    CDrainingHttpClient m_http;
    std::unique_ptr<COrvelControl> m_pControl;
    CRecordingListener m_listener;
    std::vector<ConfMap> m_storesSeen;  // by the listener, one per call
};

// The host delivers the inner push on the same thread from inside the outer push's
// SetOnlineClientConf or SetHttpsEnable. The inner push is applied whole after the outer
// one's effects, never in the middle of them: the host's configuration, the store and
// the HTTPS switch all end with the inner push, and the listener hears of it once, after
// both, seeing the inner push's store.
TEST_F(NestedCallsTest, PushFromInsideTheHostsCallIsAppliedWholeAfterTheOuterOne) {
    const ConfMap outer = Conf("outer", "1");
    const ConfMap inner = Conf("inner", "0");
    for (const char* place : {"SetOnlineClientConf", "SetHttpsEnable"}) {
        SCOPED_TRACE(place);
        CFakeHost::Get().SetOnlineConfHook(nullptr);
        m_http.m_states.clear();
        m_storesSeen.clear();
        m_listener.m_nCalls = 0;
        const size_t onlineBefore = CFakeHost::Get().OnlineConfs().size();
        auto deliverInner = [] { Deliver(Body("inner", "0")); };
        if (std::string(place) == "SetHttpsEnable") {
            m_http.m_fnInside = deliverInner;
        } else {
            CFakeHost::Get().SetOnlineConfHook([&](const ConfMap& conf) {
                if (conf.at("from") == "outer") {
                    deliverInner();
                }
            });
        }

        Deliver(Body("outer", "1"));

        const std::vector<ConfMap> online = CFakeHost::Get().OnlineConfs();
        EXPECT_EQ(
            (std::vector<ConfMap>{outer, inner}),
            std::vector<ConfMap>(online.begin() + static_cast<long>(onlineBefore), online.end()));
        EXPECT_EQ(inner, Store());
        EXPECT_EQ((std::vector<bool>{true, false}), m_http.m_states);
        EXPECT_EQ(std::vector<ConfMap>{inner}, m_storesSeen);
    }
}

// Thread A runs OnWork itself and its listener pushes while a push on thread B is inside
// its effects. The listener's push is handed over to B and returns at once, so neither
// thread waits for the other; B applies it after its own and then tells the listeners
// once, after A's run, so the listener's last call sees the final store.
TEST_F(NestedCallsTest, ListenerOfADirectRunPushesWhileAnotherThreadPushes) {
    std::promise<void> otherInside;
    std::promise<void> otherMayGoOn;
    std::shared_future<void> mayGoOn = otherMayGoOn.get_future().share();
    CFakeHost::Get().SetOnlineConfHook([&](const ConfMap& conf) {
        if (conf.at("from") == "other") {
            otherInside.set_value();
            mayGoOn.wait();
        }
    });
    std::future<void> other;
    m_listener.m_probe = [&] {
        m_storesSeen.push_back(Store());
        if (m_listener.m_nCalls != 1) {
            return;
        }
        other = std::async(std::launch::async, [] { Deliver(Body("other", "0")); });
        otherInside.get_future().wait();
        // Handed over to B, which is inside its effects: returns before it is applied.
        Deliver(Body("listener", "1"));
        otherMayGoOn.set_value();
    };

    EXPECT_TRUE(Registry::GetInstance()->OnWork());
    ASSERT_TRUE(other.valid());
    other.get();

    const ConfMap last = Conf("listener", "1");
    EXPECT_EQ(last, Store());
    EXPECT_EQ((std::vector<ConfMap>{Conf("other", "0"), last}), CFakeHost::Get().OnlineConfs());
    EXPECT_EQ((std::vector<bool>{false, true}), m_http.m_states);
    ASSERT_FALSE(m_storesSeen.empty());
    EXPECT_EQ(last, m_storesSeen.back());
    // The first call, and B's run for both pushes.
    EXPECT_EQ(2, m_listener.m_nCalls);
}

// A listener destroys the facade, in a push's run and in a direct run. The handlers come
// off the transmitter at once (the fake frees the push handler there); the registry stays
// until the run has ended, so the listeners after the stopping one are still called, and
// is released as the run leaves. Under AddressSanitizer a registry freed under the run
// shows as a use of freed memory.
TEST_F(NestedCallsTest, StopFromInsideAListenerReleasesTheRegistryAfterTheRun) {
    for (const char* run : {"push", "direct"}) {
        SCOPED_TRACE(run);
        if (m_pControl == nullptr) {
            Start();
        }
        CRecordingListener after;
        Registry::GetInstance()->AddMsgHandler(&after);
        Registry::GetInstance()->OnWork();  // both live, the stopping one first
        m_listener.m_nCalls = 0;
        after.m_nCalls = 0;
        std::map<std::string, IProtocolHandler*> handlersAfterStop = {{"not", nullptr}};
        m_listener.m_probe = [&] {
            m_pControl.reset();
            handlersAfterStop = CFakeHost::Get().Handlers();
        };

        if (std::string(run) == "push") {
            Deliver(Body("push", "1"));
        } else {
            EXPECT_TRUE(Registry::GetInstance()->OnWork());
        }

        EXPECT_EQ((std::map<std::string, IProtocolHandler*>{}), handlersAfterStop);
        EXPECT_EQ(1, m_listener.m_nCalls);
        EXPECT_EQ(1, after.m_nCalls);
        EXPECT_EQ(nullptr, Registry::GetInstance());
        EXPECT_EQ(0, Registry::m_nRef);
    }
}

}  // namespace
