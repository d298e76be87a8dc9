// Calls into the started module from inside its own work: a push that the host delivers
// from inside a push's host calls (on the same thread or on another one it waits for), a
// host call that throws with pushes queued behind it, a listener that pushes (and throws)
// while a push on another thread is under way, a host call of a listener's push that
// waits for a thread that withdraws or runs OnWork, and a listener that stops or restarts
// the module while other threads start and stop theirs. A fault here shows as a wrong
// final state, a use of freed memory (under AddressSanitizer) or two threads waiting on
// each other: every wait of these tests gives up after kHangGuard and fails the test, so
// that the threads are let go and the test ends.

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
#include <tuple>
#include <utility>
#include <vector>

#include "confMsgHandlerMgr.h"
#include "controlTestSupport.h"
#include "fakeHost.h"
#include "hostCallGate.h"
#include "hostContracts.h"
#include "httpClient.h"
#include "orvelControl.h"

namespace {

using orvel_test::AwaitOrFail;
using orvel_test::CFakeHost;
using orvel_test::CHostCallGate;
using orvel_test::CRecordingListener;
using ConfMap = std::map<std::string, std::string>;
using Registry = CSingleton<CConfMsgHandlerMgr>;

const char kPush[] = "T_MSG_PUSH_CLIENT_CONF";

// Joins the thread behind future, if any, once it has ended; a thread that does not end
// within kHangGuard is named before the test waits on for it.
void JoinOrFail(std::future<void>& future, const char* what) {
    if (future.valid() && AwaitOrFail(future, what)) {
        future.get();
    }
}

// The body of a push whose switches all say where it comes from.
std::string Body(const std::string& from, const char* https) {
    return R"({"client_conf":{"from":")" + from + R"(","https_enable":")" + https + R"("}})";
}
ConfMap Conf(const std::string& from, const char* https) {
    return {{"from", from}, {"https_enable", https}};
}

// The host call that a case acts from inside.
enum class HostCall { kOnlineConf, kHttps };

const char* Name(HostCall call) {
    return call == HostCall::kOnlineConf ? "SetOnlineClientConf" : "SetHttpsEnable";
}

// A registry run: the one a push makes, or an OnWork of the host's own.
enum class RunKind { kPush, kDirect };

const char* Name(RunKind run) { return run == RunKind::kPush ? "a push's run" : "a direct run"; }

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

    // A started module with the recording listener filed.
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

    // A run of the kind given: the push of body delivered, or the registry's OnWork.
    static void MakeRun(RunKind run, const std::string& body) {
        if (run == RunKind::kPush) {
            Deliver(body);
        } else {
            EXPECT_TRUE(Registry::GetInstance()->OnWork());
        }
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

    // Notes the host's online-configuration calls ("online:<from>"), its HTTPS calls
    // ("https:<from>" of the store) and the listener's calls ("listener:<from>"), each with
    // "@other" when made on a thread other than the test's. Each note is made first; onlineThen and
    // httpsThen then run with the push's "from" inside that host call.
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
// SetOnlineClientConf or SetHttpsEnable. The inner push is queued and applied whole after
// the outer one's effects and its listeners, never in the middle of them: the host's
// configuration, the store and the HTTPS switch all end with the inner push, and the
// listener hears of each push once, after its effects, seeing that push's store.
TEST_F(NestedCallsTest, PushFromInsideTheHostsCallIsAppliedWholeAfterTheOuterOne) {
    const ConfMap outer = Conf("outer", "1");
    const ConfMap inner = Conf("inner", "0");
    for (const HostCall place : {HostCall::kOnlineConf, HostCall::kHttps}) {
        SCOPED_TRACE(Name(place));
        CFakeHost::Get().SetOnlineConfHook(nullptr);
        m_http.m_states.clear();
        m_storesSeen.clear();
        m_listener.m_nCalls = 0;
        const size_t onlineBefore = CFakeHost::Get().OnlineConfs().size();
        auto deliverInner = [] { Deliver(Body("inner", "0")); };
        if (place == HostCall::kHttps) {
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
        EXPECT_EQ((std::vector<ConfMap>{outer, inner}), m_storesSeen);
    }
}

// Thread A runs OnWork itself and its listener pushes just after a push on thread B was
// let go on inside its effects. Nothing of B's push may wait for A's run while A's push
// waits for B: otherwise both wait for good. B keeps the applying role until its push's
// listeners are told, which waits for A's run, so A's push is queued and B applies it
// after its own: the listener hears of A's run, of B's push and of A's push, the last one
// final. The next test pins down the same order with B still inside its host call.
TEST_F(NestedCallsTest, ListenerOfADirectRunPushesWhileAnotherThreadPushes) {
    CHostCallGate otherHeld;  // outlives the hook and the other thread
    CFakeHost::Get().SetOnlineConfHook([&](const ConfMap& conf) {
        if (conf.at("from") == "other") {
            otherHeld.Hold();
        }
    });
    std::future<void> other;
    m_listener.m_probe = [&] {
        m_storesSeen.push_back(Store());
        if (m_listener.m_nCalls != 1) {
            return;
        }
        other = std::async(std::launch::async, [] { Deliver(Body("other", "0")); });
        otherHeld.AwaitHeld();
        // B goes on with its effects, and then waits for this run to tell its listeners.
        otherHeld.Open();
        Deliver(Body("listener", "1"));
    };

    EXPECT_TRUE(Registry::GetInstance()->OnWork());
    ASSERT_TRUE(other.valid());
    JoinOrFail(other, "the other thread's push to end");

    const ConfMap last = Conf("listener", "1");
    EXPECT_EQ(last, Store());
    EXPECT_EQ((std::vector<ConfMap>{Conf("other", "0"), last}), CFakeHost::Get().OnlineConfs());
    EXPECT_EQ((std::vector<bool>{false, true}), m_http.m_states);
    EXPECT_EQ((std::vector<ConfMap>{{}, Conf("other", "0"), last}), m_storesSeen);
}

// A listener destroys the facade, in a push's run and in a direct run; in some cases
// another thread then starts a module of its own, which adopts the registry's owed
// release, and stops it while the run is still going. The handlers come off the transmitter
// at once (the fake frees the push handler there); the registry stays until the run has
// ended, whatever stops come meanwhile, so the listeners after the stopping one are still
// called, and is released as the run leaves. Under AddressSanitizer a registry freed
// under the run shows as a use of freed memory.
TEST_F(NestedCallsTest, StopFromInsideAListenerReleasesTheRegistryAfterTheRun) {
    for (const RunKind run : {RunKind::kPush, RunKind::kDirect}) {
        for (const bool bOtherStartsAndStops : {false, true}) {
            SCOPED_TRACE(Name(run));
            SCOPED_TRACE(bOtherStartsAndStops ? "another thread starts and stops a module"
                                              : "no other thread");
            if (m_pControl == nullptr) {
                Start();
            }
            CConfMsgHandlerMgr* const pRegistry = Registry::GetInstance();
            CRecordingListener after;
            pRegistry->AddMsgHandler(&after);
            pRegistry->OnWork();  // both live, the stopping one first
            m_listener.m_nCalls = 0;
            after.m_nCalls = 0;
            std::map<std::string, IProtocolHandler*> handlersAfterStop = {{"not", nullptr}};
            std::future<void> other;  // outlives the probe, so that a hang guard lets it end
            m_listener.m_probe = [&] {
                m_pControl.reset();
                handlersAfterStop = CFakeHost::Get().Handlers();
                if (!bOtherStartsAndStops) {
                    return;
                }
                // That thread never pushes, files, withdraws or runs OnWork.
                other = std::async(std::launch::async, [] {
                    COrvelControl control;
                    EXPECT_TRUE(control.Init("orvel-host"));
                });
                if (AwaitOrFail(other, "the other thread's start and stop")) {
                    // Checked here: a registry freed under the run may crash it.
                    EXPECT_EQ(pRegistry, Registry::GetInstance()) << "after the other stop";
                }
            };

            MakeRun(run, Body("push", "1"));
            JoinOrFail(other, "the other thread's start and stop");

            EXPECT_EQ((std::map<std::string, IProtocolHandler*>{}), handlersAfterStop);
            EXPECT_EQ((std::map<std::string, IProtocolHandler*>{}), CFakeHost::Get().Handlers());
            EXPECT_EQ(1, m_listener.m_nCalls);
            EXPECT_EQ(1, after.m_nCalls);
            EXPECT_EQ(nullptr, Registry::GetInstance());
            EXPECT_EQ(0, Registry::m_nRef);
        }
    }
}

// As above, but A's listener pushes while B is still inside its host's online-
// configuration call. A's push is queued: its handler call returns at once, before any of
// its effects, and B, the applying thread, tells the listener of its own push (once A's
// run has ended) and then applies A's and tells the listener of it, on B's thread.
TEST_F(NestedCallsTest, ListenerPushWhileAnotherThreadAppliesIsAppliedByThatThread) {
    CHostCallGate otherHeld;  // outlives the hook and the other thread
    RecordEvents([&](const std::string& from) {
        if (from == "other") {
            otherHeld.Hold();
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
        if (otherHeld.AwaitHeld()) {
            Deliver(Body("listener", "1"));
            atReturn = Events();
        }
        otherHeld.Open();
    };

    EXPECT_TRUE(Registry::GetInstance()->OnWork());
    ASSERT_TRUE(other.valid());
    JoinOrFail(other, "the other thread's push to end");

    EXPECT_EQ((std::vector<std::string>{"listener:", "online:other@other"}), atReturn);
    EXPECT_EQ((std::vector<std::string>{"listener:", "online:other@other", "https:other@other",
                                        "listener:other@other", "online:listener@other",
                                        "https:listener@other", "listener:listener@other"}),
              Events());
    EXPECT_EQ(Conf("listener", "1"), Store());
    EXPECT_EQ(3, m_listener.m_nCalls);
}

// The host's online-configuration call (SetOnlineClientConf, or SetHttpsEnable) hands the
// configuration to another host thread and waits for it there; that thread delivers the
// next push meanwhile. Its handler call returns at once, before the push's effects: the
// push is queued, not held up by the slow host call. The applying thread tells the
// listener of the first push, then applies the second and tells the listener of it.
TEST_F(NestedCallsTest, PushFromAHostThreadThatTheOnlineConfCallWaitsForIsQueued) {
    for (const HostCall place : {HostCall::kOnlineConf, HostCall::kHttps}) {
        SCOPED_TRACE(Name(place));
        m_events.clear();
        m_listener.m_nCalls = 0;
        // Both outlive the hook: the other thread may still use them after a hang guard.
        std::promise<void> returned;
        std::future<void> other;  // joined after the first push, never inside it
        std::vector<std::string> atReturn;
        int nCallsAtReturn = -1;
        const std::function<void(const std::string&)> waitForOther = [&](const std::string& from) {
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
        const bool bOnline = place == HostCall::kOnlineConf;
        RecordEvents(bOnline ? waitForOther : nullptr, bOnline ? nullptr : waitForOther);

        Deliver(Body("first", "1"));
        ASSERT_TRUE(other.valid());
        JoinOrFail(other, "the other host thread to end");

        EXPECT_EQ((std::vector<std::string>{"online:first", "https:first", "listener:first",
                                            "online:second", "https:second", "listener:second"}),
                  Events());
        EXPECT_EQ(bOnline ? std::vector<std::string>{"online:first"}
                          : (std::vector<std::string>{"online:first", "https:first"}),
                  atReturn);
        EXPECT_EQ(0, nCallsAtReturn);
        EXPECT_EQ(Conf("second", "0"), Store());
        EXPECT_EQ(2, m_listener.m_nCalls);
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

// Pushes the host delivers from inside a push's host calls are queued, the newest
// replacing one that waits; a host call that throws drops none of them. A push whose
// SetOnlineClientConf threw is applied no further and nobody hears of it; one whose
// SetHttpsEnable threw has its store in place and is told. Each applied push is told
// once, before the next one's effects, and then the first exception leaves the outer
// handler call.
TEST_F(NestedCallsTest, HostCallThatThrowsDropsNoQueuedPush) {
    const ThrowingHostCase cases[] = {
        {"the online-configuration call throws after a push from inside it",
         {{"outer", {"inner"}, true, {}, false}},
         {"online:outer", "online:inner", "https:inner", "listener:inner"},
         "outer online"},
        {"HTTPS call throws after a push from inside it",
         {{"outer", {}, false, {"inner"}, true}},
         {"online:outer", "https:outer", "listener:outer", "online:inner", "https:inner",
          "listener:inner"},
         "outer https"},
        {"two pushes from inside one host call: the newer replaces the older",
         {{"outer", {"inner1", "inner2"}, false, {}, false}},
         {"online:outer", "https:outer", "listener:outer", "online:inner2", "https:inner2",
          "listener:inner2"},
         "nothing"},
        {"a queued push's online-configuration call throws; the one after it is applied",
         {{"outer", {"inner1"}, false, {}, false}, {"inner1", {"inner2"}, true, {}, false}},
         {"online:outer", "https:outer", "listener:outer", "online:inner1", "online:inner2",
          "https:inner2", "listener:inner2"},
         "inner1 online"},
        {"the outer push's exception is the one that leaves",
         {{"outer", {"inner1"}, true, {}, false}, {"inner1", {}, false, {"inner2"}, true}},
         {"online:outer", "online:inner1", "https:inner1", "listener:inner1", "online:inner2",
          "https:inner2", "listener:inner2"},
         "outer online"},
        {"the last push's HTTPS call throws; its store is in place and told",
         {{"outer", {"inner"}, false, {}, false}, {"inner", {}, false, {}, true}},
         {"online:outer", "https:outer", "listener:outer", "online:inner", "https:inner",
          "listener:inner"},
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

// What the host thread that a host call of a push waits for does.
enum class HostThreadStep { kWithdraw, kOnWork };

// Whose push's SetOnlineClientConf waits for that thread: the push a listener of the run
// makes, or one that another host thread delivers while the listener's push is applied
// (its ordinary transmitter thread, say).
enum class WaitingPush { kListeners, kDeliveredMeanwhile };

// A listener of a run pushes. A host call of that push, or of one delivered meanwhile,
// waits for another host thread that withdraws a listener or runs OnWork, both of which
// need the live table's lock. No push's host calls run under it: the listener's push is
// queued, and applied once the run has released the lock (by the applying thread after
// the push's run, or by the direct run's thread as it leaves), and so is the push
// delivered meanwhile. Nothing waits for good; the last push is the final state, and the
// listener hears of it.
// One case of the test below: the run, which push's host call waits, and what the host
// thread it waits for does.
using HostCallWait = std::tuple<RunKind, WaitingPush, HostThreadStep>;

class HostCallWaitTest : public NestedCallsTest,
                         public testing::WithParamInterface<HostCallWait> {};

TEST_P(HostCallWaitTest, HostCallOfAListenersPushMayWaitForAThreadThatWithdrawsOrRuns) {
    const RunKind run = std::get<0>(GetParam());
    const WaitingPush waiting = std::get<1>(GetParam());
    const HostThreadStep step = std::get<2>(GetParam());
    const char* const what = step == HostThreadStep::kWithdraw
                                 ? "the host thread that withdraws a listener"
                                 : "the host thread that runs OnWork";
    CRecordingListener spare;
    const unsigned long spareId = Registry::GetInstance()->AddMsgHandler(&spare);
    Registry::GetInstance()->OnWork();  // both live
    m_storesSeen.clear();
    const std::string waiter = waiting == WaitingPush::kListeners ? "listener" : "meanwhile";
    // Both outlive the hook: after a hang guard the threads still end.
    std::future<void> deliverer;
    std::future<void> hostThread;
    CFakeHost::Get().SetOnlineConfHook([&](const ConfMap& conf) {
        const std::string from = conf.at("from");
        if (waiting == WaitingPush::kDeliveredMeanwhile && from == "listener") {
            deliverer = std::async(std::launch::async, [] { Deliver(Body("meanwhile", "0")); });
            AwaitOrFail(deliverer, "the push delivered meanwhile to return");
        }
        if (from != waiter) {
            return;
        }
        hostThread = std::async(std::launch::async, [&] {
            if (step == HostThreadStep::kWithdraw) {
                Registry::GetInstance()->RemoveMsgHandler(spareId);
            } else {
                EXPECT_TRUE(Registry::GetInstance()->OnWork());
            }
        });
        AwaitOrFail(hostThread, what);
    });
    bool bPushed = false;
    m_listener.m_probe = [&] {
        m_storesSeen.push_back(Store());
        if (!bPushed) {
            bPushed = true;
            Deliver(Body("listener", "1"));
        }
    };

    MakeRun(run, Body("first", "0"));
    JoinOrFail(deliverer, "the thread that delivered meanwhile to end");
    JoinOrFail(hostThread, what);

    std::vector<ConfMap> online;
    if (run == RunKind::kPush) {
        online.push_back(Conf("first", "0"));
    }
    online.push_back(Conf("listener", "1"));
    if (waiting == WaitingPush::kDeliveredMeanwhile) {
        online.push_back(Conf("meanwhile", "0"));
    }
    EXPECT_EQ(online, CFakeHost::Get().OnlineConfs());
    EXPECT_EQ(online.back(), Store());
    ASSERT_FALSE(m_storesSeen.empty());
    EXPECT_EQ(online.back(), m_storesSeen.back());
    m_listener.m_probe = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostCallWaitTest,
    testing::Combine(testing::Values(RunKind::kPush, RunKind::kDirect),
                     testing::Values(WaitingPush::kListeners, WaitingPush::kDeliveredMeanwhile),
                     testing::Values(HostThreadStep::kWithdraw, HostThreadStep::kOnWork)),
    [](const testing::TestParamInfo<HostCallWait>& info) {
        const RunKind run = std::get<0>(info.param);
        const WaitingPush waiting = std::get<1>(info.param);
        const HostThreadStep step = std::get<2>(info.param);
        return std::string(run == RunKind::kPush ? "PushRun" : "DirectRun") +
               (waiting == WaitingPush::kListeners ? "_ListenersPushWaits"
                                                   : "_PushDeliveredMeanwhileWaits") +
               (step == HostThreadStep::kWithdraw ? "_ForAWithdrawal" : "_ForAnOnWork");
    });

// A listener pushes and then throws. Its exception ends that run only: the listeners
// after it are not told of the push in progress, and no run retries the ones before it.
// Its push is still applied and every listener is told of it once (the throwing one does
// not throw again); then the exception leaves the call that made the first run.
TEST_F(NestedCallsTest, ListenerThatPushesAndThrowsHasItsPushToldToEveryListener) {
    for (const RunKind run : {RunKind::kPush, RunKind::kDirect}) {
        SCOPED_TRACE(Name(run));
        m_pControl.reset();
        Start();
        Deliver(Body("prior", "0"));
        CRecordingListener thrower;
        CRecordingListener after;
        Registry::GetInstance()->AddMsgHandler(&thrower);  // filed after m_listener, so
        Registry::GetInstance()->AddMsgHandler(&after);    // called after it
        Registry::GetInstance()->OnWork();
        std::vector<std::string> beforeSeen;
        std::vector<std::string> throwerSeen;
        std::vector<std::string> afterSeen;
        m_listener.m_probe = [&] { beforeSeen.push_back(From()); };
        thrower.m_probe = [&] {
            throwerSeen.push_back(From());
            if (throwerSeen.size() == 1) {
                Deliver(Body("listener", "1"));
                throw std::runtime_error("listener");
            }
        };
        after.m_probe = [&] { afterSeen.push_back(From()); };

        std::string leaves = "nothing";
        try {
            if (run == RunKind::kPush) {
                CFakeHost::Get().Deliver(kPush, Body("first", "1"));
            } else {
                Registry::GetInstance()->OnWork();
            }
        } catch (const std::runtime_error& e) {
            leaves = e.what();
        }

        const std::string told = run == RunKind::kPush ? "first" : "prior";
        EXPECT_EQ((std::vector<std::string>{told, "listener"}), beforeSeen);
        EXPECT_EQ((std::vector<std::string>{told, "listener"}), throwerSeen);
        EXPECT_EQ(std::vector<std::string>{"listener"}, afterSeen);
        EXPECT_EQ("listener", leaves);
        EXPECT_EQ(Conf("listener", "1"), Store());
        m_listener.m_probe = nullptr;
    }
}

// A listener restarts the module from inside a run (a push's, or a direct one): it
// destroys the facade, makes a new one and starts it. The stop leaves its release of the
// registry to the run's end, and the start adopts that release: the registry stays,
// the new module's pushes tell the listener, and its stop releases the registry. Under
// AddressSanitizer a registry freed under the run shows as a use of freed memory.
TEST_F(NestedCallsTest, RestartFromInsideAListenerKeepsTheRegistry) {
    for (const RunKind run : {RunKind::kPush, RunKind::kDirect}) {
        SCOPED_TRACE(Name(run));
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

        MakeRun(run, Body("old", "1"));

        ASSERT_TRUE(bRestarted);
        EXPECT_EQ(pRegistry, Registry::GetInstance());
        ExpectTheNewModuleHoldsTheRegistry();
        m_storesSeen.clear();
    }
}

// A listener stops the module and waits for another thread to start a new one, while the
// stop's release of the registry waits for the run's end. The start adopts that release:
// after the run the registry is there, the new module's push tells the listener, and the
// new module's stop releases the registry.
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
