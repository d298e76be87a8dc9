// Calls into the started module from inside its own work: a push that the host delivers
// from inside a push's host calls (on the same thread or on another one it waits for), a
// host call that throws with pushes queued behind it, a listener that pushes while a push
// on another thread is under way, and a listener that stops or restarts the module. A
// fault here shows as a wrong final state, a use of freed memory (under AddressSanitizer)
// or two threads waiting on each other: every wait of these tests gives up after
// kHangGuard and fails the test, so that the threads are let go and the test ends.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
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

// Far longer than any of these waits takes when nothing is stuck.
constexpr std::chrono::seconds kHangGuard(10);

// Waits for future; false (and a failure naming what) when kHangGuard passed first.
template <typename T>
bool AwaitOrFail(std::future<T>& future, const char* what) {
    if (future.wait_for(kHangGuard) == std::future_status::ready) {
        return true;
    }
    ADD_FAILURE() << "waited " << kHangGuard.count() << " s for " << what;
    return false;
}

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
        if (m_fnEvery) {
            m_fnEvery();  // may throw: the setting is then not taken
        }
        if (m_fnInside) {
            std::function<void()> inside = std::move(m_fnInside);
            m_fnInside = nullptr;
            inside();
        }
        m_states.push_back(bEnable);
        return true;
    }

    std::function<void()> m_fnEvery;   // run first in every call
    std::function<void()> m_fnInside;  // run once, inside the next call
    std::vector<bool> m_states;
};

class NestedCallsTest : public testing::Test {
protected:
    void SetUp() override {
        m_mainThread = std::this_thread::get_id();
        Start();
    }
    void TearDown() override {
        m_pControl.reset();
        CFakeHost::Get().Reset();  // puts the fake's HTTP client back
        orvel_test::ResetRegistrySingleton();
    }

    // A started module with the recording listener live.
    // After a restart from inside a run: the registry is there with the new module's one
    // reference, the new module's push tells the listener, and its stop releases it.
    void ExpectTheNewModuleHoldsTheRegistry() {
        EXPECT_NE(nullptr, Registry::GetInstance());
        EXPECT_EQ(1, Registry::m_nRef);
        Deliver(Body("new", "0"));
        EXPECT_EQ(std::vector<ConfMap>{Conf("new", "0")}, m_storesSeen);
        m_pControl.reset();
        EXPECT_EQ(nullptr, Registry::GetInstance());
        EXPECT_EQ(0, Registry::m_nRef);
    }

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

    // The "from" switch of the store.
    std::string From() const {
        std::string value;
        m_pControl->GetSwitchByKey("from", value);
        return value;
    }

    // Notes the host's take-overs ("online:<from>"), its HTTPS calls ("https:<from>" of the
    // store) and the listener's calls ("listener:<from>"), each with "@other" when made on
    // a thread other than the test's. Each note is made first; onlineThen and httpsThen
    // then run with the push's "from" inside that host call.
    void RecordEvents(std::function<void(const std::string&)> onlineThen = nullptr,
                      std::function<void(const std::string&)> httpsThen = nullptr) {
        CFakeHost::Get().SetOnlineConfHook([this, onlineThen](const ConfMap& conf) {
            const std::string from = conf.at("from");
            Note("online:" + from);
            if (onlineThen) {
                onlineThen(from);
            }
        });
        m_http.m_fnEvery = [this, httpsThen] {
            const std::string from = From();
            Note("https:" + from);
            if (httpsThen) {
                httpsThen(from);
            }
        };
        m_listener.m_probe = [this] { Note("listener:" + From()); };
    }

    void Note(const std::string& event) {
        const bool bOther = std::this_thread::get_id() != m_mainThread;
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        m_events.push_back(event + (bOther ? "@other" : ""));
    }

    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        return m_events;
    }

    CDrainingHttpClient m_http;
    std::unique_ptr<COrvelControl> m_pControl;
    CRecordingListener m_listener;
    std::vector<ConfMap> m_storesSeen;  // by the listener, one per call
    std::thread::id m_mainThread;

    std::mutex m_eventsMutex;
    std::vector<std::string> m_events;  // guarded by m_eventsMutex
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

// Thread A runs OnWork itself and its listener pushes just after a push on thread B was
// let go on inside its effects. Nothing of B's push may wait for A's run while A's push
// waits for B: otherwise both wait for good. The listener's push comes after B's, so it
// is the final one, and the listener's last call sees it. B may still be applying when
// A's push comes (A's push is then queued and applied by B, whose run tells the listener:
// two calls), or be done (A applies it, and A's run makes a pass for it before B's run:
// three calls); the next test pins down the first order.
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
        // B goes on with its effects; this push may come while B still applies, or after.
        otherMayGoOn.set_value();
        Deliver(Body("listener", "1"));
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
    EXPECT_GE(m_listener.m_nCalls, 2);
    EXPECT_LE(m_listener.m_nCalls, 3);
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

// As above, but A's listener pushes while B is still inside its host's take-over. A's push
// is queued: its handler call returns at once, before any of its effects, and B, the
// applier, applies it after its own push, on B's thread; B's one run, which waits for
// A's, tells the listener of the final store.
TEST_F(NestedCallsTest, ListenerPushWhileAnotherThreadAppliesIsAppliedByThatThread) {
    std::promise<void> otherInside;
    std::future<void> inside = otherInside.get_future();
    std::promise<void> otherMayGoOn;
    std::future<void> mayGoOn = otherMayGoOn.get_future();
    RecordEvents([&](const std::string& from) {
        if (from == "other") {
            otherInside.set_value();
            AwaitOrFail(mayGoOn, "the listener's push to return");
        }
    });
    std::future<void> other;
    std::vector<std::string> atReturn;
    m_listener.m_probe = [&] {
        Note("listener:" + From());
        if (m_listener.m_nCalls != 1) {
            return;
        }
        other = std::async(std::launch::async, [] { Deliver(Body("other", "0")); });
        if (AwaitOrFail(inside, "the other thread's push to reach the host")) {
            Deliver(Body("listener", "1"));
            atReturn = Events();
        }
        otherMayGoOn.set_value();
    };

    EXPECT_TRUE(Registry::GetInstance()->OnWork());
    ASSERT_TRUE(other.valid());
    other.get();

    EXPECT_EQ((std::vector<std::string>{"listener:", "online:other@other"}), atReturn);
    EXPECT_EQ((std::vector<std::string>{"listener:", "online:other@other", "https:other@other",
                                        "online:listener@other", "https:listener@other",
                                        "listener:listener@other"}),
              Events());
    EXPECT_EQ(Conf("listener", "1"), Store());
    EXPECT_EQ(2, m_listener.m_nCalls);
}

// The host's take-over (SetOnlineClientConf, or SetHttpsEnable) hands the configuration to
// another host thread and waits for it there; that thread delivers the next push
// meanwhile. Its handler call returns at once, before the push's effects: the push is
// queued, not held up by the slow take-over. The applying thread applies it after the
// first one, in order, and one run tells the listener of the second push.
TEST_F(NestedCallsTest, PushFromAHostThreadThatTheTakeOverWaitsForIsQueued) {
    for (const char* place : {"SetOnlineClientConf", "SetHttpsEnable"}) {
        SCOPED_TRACE(place);
        m_events.clear();
        m_listener.m_nCalls = 0;
        // Both outlive the hook: the other thread may still use them after a hang guard.
        std::promise<void> returned;
        std::future<void> other;  // joined after the first push, never inside it
        std::vector<std::string> atReturn;
        int nCallsAtReturn = -1;
        const std::function<void(const std::string&)> handOver = [&](const std::string& from) {
            if (from != "first") {
                return;
            }
            std::future<void> done = returned.get_future();
            other = std::async(std::launch::async, [&] {
                Deliver(Body("second", "0"));
                atReturn = Events();
                nCallsAtReturn = m_listener.m_nCalls;
                returned.set_value();
            });
            AwaitOrFail(done, "the other host thread's push to return");
        };
        const bool bOnline = std::string(place) == "SetOnlineClientConf";
        RecordEvents(bOnline ? handOver : nullptr, bOnline ? nullptr : handOver);

        Deliver(Body("first", "1"));
        ASSERT_TRUE(other.valid());
        other.get();

        EXPECT_EQ((std::vector<std::string>{"online:first", "https:first", "online:second",
                                            "https:second", "listener:second"}),
                  Events());
        EXPECT_EQ(bOnline ? std::vector<std::string>{"online:first"}
                          : (std::vector<std::string>{"online:first", "https:first"}),
                  atReturn);
        EXPECT_EQ(0, nCallsAtReturn);
        EXPECT_EQ(Conf("second", "0"), Store());
        EXPECT_EQ(1, m_listener.m_nCalls);
    }
}

// What the host does inside one push's calls: the pushes it delivers from inside them (on
// the same thread), and whether the call then throws.
struct HostSteps {
    const char* from;
    std::vector<const char*> deliverInOnline;
    bool bOnlineThrows;
    std::vector<const char*> deliverInHttps;
    bool bHttpsThrows;
};

struct ThrowingHostCase {
    const char* name;
    std::vector<HostSteps> steps;  // the first is the outer push
    std::vector<std::string> events;
    const char* leaves;  // the text of the exception that leaves the outer handler call
};

// Pushes the host delivers from inside a push's host calls are queued; a host call that
// throws drops none of them. A push whose SetOnlineClientConf threw is applied no further;
// one whose SetHttpsEnable threw has its store in place. The listener is told once, of the
// last store, and then the first exception leaves the outer handler call.
TEST_F(NestedCallsTest, HostCallThatThrowsDropsNoQueuedPush) {
    const ThrowingHostCase cases[] = {
        {"take-over throws after a push from inside it",
         {{"outer", {"inner"}, true, {}, false}},
         {"online:outer", "online:inner", "https:inner", "listener:inner"},
         "outer online"},
        {"HTTPS call throws after a push from inside it",
         {{"outer", {}, false, {"inner"}, true}},
         {"online:outer", "https:outer", "online:inner", "https:inner", "listener:inner"},
         "outer https"},
        {"a queued push's take-over throws; the one after it is applied",
         {{"outer", {"inner1", "inner2"}, false, {}, false}, {"inner1", {}, true, {}, false}},
         {"online:outer", "https:outer", "online:inner1", "online:inner2", "https:inner2",
          "listener:inner2"},
         "inner1 online"},
        {"the outer push's exception is the one that leaves",
         {{"outer", {"inner1", "inner2"}, true, {}, false}, {"inner1", {}, false, {}, true}},
         {"online:outer", "online:inner1", "https:inner1", "online:inner2", "https:inner2",
          "listener:inner2"},
         "outer online"},
        {"the last push's HTTPS call throws; its store is in place and told",
         {{"outer", {"inner"}, false, {}, false}, {"inner", {}, false, {}, true}},
         {"online:outer", "https:outer", "online:inner", "https:inner", "listener:inner"},
         "inner https"},
    };
    for (const ThrowingHostCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        auto stepsOf = [&c](const std::string& from) {
            for (const HostSteps& steps : c.steps) {
                if (from == steps.from) {
                    return steps;
                }
            }
            return HostSteps{"", {}, false, {}, false};
        };
        auto act = [](const std::vector<const char*>& deliveries, bool bThrows,
                      const std::string& what) {
            for (const char* from : deliveries) {
                Deliver(Body(from, "1"));
            }
            if (bThrows) {
                throw std::runtime_error(what);
            }
        };
        RecordEvents(
            [&](const std::string& from) {
                const HostSteps steps = stepsOf(from);
                act(steps.deliverInOnline, steps.bOnlineThrows, from + " online");
            },
            [&](const std::string& from) {
                const HostSteps steps = stepsOf(from);
                act(steps.deliverInHttps, steps.bHttpsThrows, from + " https");
            });

        std::string leaves = "nothing";
        try {
            CFakeHost::Get().Deliver(kPush, Body("outer", "1"));
        } catch (const std::runtime_error& e) {
            leaves = e.what();
        }

        EXPECT_EQ(c.events, Events());
        EXPECT_EQ(c.leaves, leaves);
    }
}

// A listener restarts the module from inside a run (a push's, or a direct one): it
// destroys the facade, makes a new one and starts it. The stop leaves its release of the
// registry to the run's end, and the start takes that reference over: the registry stays,
// the new module's pushes tell the listener, and its stop releases the registry. Under
// AddressSanitizer a registry freed under the run shows as a use of freed memory.
TEST_F(NestedCallsTest, RestartFromInsideAListenerKeepsTheRegistry) {
    for (const char* run : {"push", "direct"}) {
        SCOPED_TRACE(run);
        m_pControl.reset();
        Start();
        CConfMsgHandlerMgr* const pRegistry = Registry::GetInstance();
        bool bRestarted = false;
        m_listener.m_probe = [&] {
            if (bRestarted) {
                m_storesSeen.push_back(Store());
                return;
            }
            bRestarted = true;
            m_pControl.reset();
            m_pControl = std::make_unique<COrvelControl>();
            EXPECT_TRUE(m_pControl->Init("orvel-host"));
        };

        if (std::string(run) == "push") {
            Deliver(Body("old", "1"));
        } else {
            EXPECT_TRUE(Registry::GetInstance()->OnWork());
        }

        ASSERT_TRUE(bRestarted);
        EXPECT_EQ(pRegistry, Registry::GetInstance());
        ExpectTheNewModuleHoldsTheRegistry();
        m_storesSeen.clear();
    }
}

// A listener stops the module and waits for another thread to start a new one, while the
// stop's release of the registry waits for the run's end. The start takes that reference
// over: after the run the registry is there, the new module's push tells the listener,
// and the new module's stop releases the registry.
TEST_F(NestedCallsTest, StartOnAnotherThreadWhileAStopWaitsForTheRun) {
    std::promise<std::unique_ptr<COrvelControl>> started;
    std::future<std::unique_ptr<COrvelControl>> newModule = started.get_future();
    std::thread starter;
    bool bStopped = false;
    m_listener.m_probe = [&] {
        if (bStopped) {
            m_storesSeen.push_back(Store());
            return;
        }
        bStopped = true;
        m_pControl.reset();
        starter = std::thread([&started] {
            auto control = std::make_unique<COrvelControl>();
            EXPECT_TRUE(control->Init("orvel-host"));
            started.set_value(std::move(control));
        });
        AwaitOrFail(newModule, "the other thread's start");
    };

    Deliver(Body("old", "1"));
    ASSERT_TRUE(starter.joinable());
    starter.join();
    m_pControl = newModule.get();

    ExpectTheNewModuleHoldsTheRegistry();
}

}  // namespace
