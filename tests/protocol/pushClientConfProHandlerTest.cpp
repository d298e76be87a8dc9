#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

// Under a sanitizer the heap is the sanitizer's, and the C library's counts miss it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVEL_TEST_SANITIZER_HEAP
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVEL_TEST_SANITIZER_HEAP
#endif
#endif
#ifdef ORVEL_TEST_SANITIZER_HEAP
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include "confMsgHandlerMgr.h"
#include "control/orvelControlPrivate.h"
#include "controlTestSupport.h"
#include "fakeHost.h"
#include "protocol/pushClientConfProHandler.h"

namespace {

using orvel_test::CFakeHost;
using orvel_test::LogLines;
using ConfMap = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

// These include the level, since they are compared with LogLines() directly. They follow the
// checks on a body: empty, not parsable, root not an object, and client_conf absent or not an
// object.
const char kMsgNull[] = "2:Push Client Conf Msg Null";
const char kParseError[] = "2:jsonMsg parse error for push conf";
const char kNotObject[] = "2:jsonMsg Empty for push conf";
const char kKeyEmpty[] = "2:Push Client Conf Key Empty.";

// What the store held before each push: a rejected push must leave exactly this.
const ConfMap kPrior = {{"keep", "old"}, {"https_enable", "1"}};

// Every name a case's store could answer for.
const std::vector<std::string> kProbeNames = {"keep",
                                              "from",
                                              "https_enable",
                                              "a",
                                              "b",
                                              "c",
                                              "s",
                                              "n",
                                              "f",
                                              "t",
                                              "z",
                                              "arr",
                                              "obj",
                                              "k",
                                              "x",
                                              std::string("a\0b", 3),
                                              "client_conf"};

// The body of a push whose "from" switch names it, with the HTTPS switch given and, when
// nSwitches is not 0, that many switches more.
std::string PushBody(const std::string& from, const char* https, int nSwitches = 0) {
    std::string body =
        R"({"client_conf":{"from":")" + from + R"(","https_enable":")" + https + "\"";
    for (int i = 0; i < nSwitches; ++i) {
        const std::string n = std::to_string(100000 + i).substr(1);
        body += ",\"switch_" + n + "\":\"value_" + n + "\"";
    }
    return body + "}}";
}

class PushClientConfProHandlerTest : public testing::Test {
protected:
    void SetUp() override {
        CFakeHost::Get().Reset();
        orvel_test::ResetRegistrySingleton();
        CSingleton<CConfMsgHandlerMgr>::NewInstance()->AddMsgHandler(&m_listener);
    }
    // Runs before the fixture's members are destroyed, so the registry is gone before the listener
    // whose address it was given.
    void TearDown() override { orvel_test::ResetRegistrySingleton(); }

    // Puts the module back in its state before a push: the prior store, nothing recorded.
    void Prepare() {
        // SetMapConf gets a copy, as kPrior is const and also serves as the expected store after a
        // rejected push.
        ConfMap prior = kPrior;
        m_owner.SetMapConf(prior);
        // Comes after SetMapConf, so that whatever storing the prior set leaves in the host's
        // records is wiped and only the push under test is seen. A test that changes the fake host
        // must do so after Prepare, or the change is lost here.
        CFakeHost::Get().Reset();
        m_listener.m_nCalls = 0;
    }

    // Looks up the names in kProbeNames, so a new case that uses another name needs it added to
    // that list; otherwise a switch stored by mistake would go unnoticed.
    ConfMap Store() { return orvel_test::StoredSwitches(m_owner, kProbeNames); }

    // Delivers the push "first" (HTTPS on); from inside its SetOnlineClientConf another
    // thread runs others, and the host call waits for that thread, at most guard: with a
    // lock of the module held there, the other thread's pushes would wait for this call and
    // the guard would run out. True when the other thread returned within the guard.
    bool DeliverFirstWhileAnotherThreadPushes(const std::function<void()>& others,
                                              std::chrono::seconds guard) {
        std::future<void> other;  // outlives the hook, so that pushes that wait still end
        std::future_status returned = std::future_status::deferred;
        CFakeHost::Get().SetOnlineConfHook([&](const ConfMap& conf) {
            if (conf.at("from") == "first") {
                other = std::async(std::launch::async, others);
                returned = other.wait_for(guard);
            }
        });
        m_handler.handler(PushBody("first", "1"));
        CFakeHost::Get().SetOnlineConfHook(nullptr);
        if (other.valid()) {
            other.wait();
        }
        return returned == std::future_status::ready;
    }

    COrvelControlPrivate m_owner;
    // Holds a pointer to m_owner, which is declared earlier and therefore outlives the handler.
    CPushClientConfProHandler m_handler{&m_owner};
    orvel_test::CRecordingListener m_listener;
};

struct RejectCase {
    const char* name;
    std::string body;
    const char* log;
};

TEST_F(PushClientConfProHandlerTest, RejectedBodiesChangeNothing) {
    // One bad spot rejects the whole body, even if "a" could have been used: 1e309 is above the
    // largest double, about 1.8e308, and so counts as a parse error. The search for client_conf is
    // case-sensitive, looks at the root only and stops at the first match, so a later object of
    // that name does not help.
    const std::vector<RejectCase> cases = {
        {"empty body", "", kMsgNull},
        {"blank", " ", kParseError},
        {"white space only", " \t\r\n", kParseError},
        {"unterminated", R"({"client_conf":{})", kParseError},
        {"text after the root", R"({"client_conf":{"a":"1"}} x)", kParseError},
        {"second root", R"({"client_conf":{"a":"1"}}{})", kParseError},
        {"NUL then garbage after the root",
         R"({"client_conf":{"a":"1"}})" + std::string(1, '\0') + "garbage", kParseError},
        {"number beyond a double", R"({"client_conf":{"a":"1","m":1e309}})", kParseError},
        {"single quotes", "{'client_conf':{}}", kParseError},
        {"trailing comma", R"({"client_conf":{"a":"1",}})", kParseError},
        {"null root", "null", kNotObject},
        {"array root", R"([{"client_conf":{"a":"1"}}])", kNotObject},
        {"number root", "12", kNotObject},
        {"string root", R"("client_conf")", kNotObject},
        {"bool root", "true", kNotObject},
        {"empty object", "{}", kKeyEmpty},
        {"other members only", R"({"conf":{"a":"1"},"Client_Conf":{"a":"1"}})", kKeyEmpty},
        {"client_conf string", R"({"client_conf":"a=1"})", kKeyEmpty},
        {"client_conf number", R"({"client_conf":1})", kKeyEmpty},
        {"client_conf array", R"({"client_conf":[{"a":"1"}]})", kKeyEmpty},
        {"client_conf null", R"({"client_conf":null})", kKeyEmpty},
        {"client_conf bool", R"({"client_conf":true})", kKeyEmpty},
        {"first client_conf no object", R"({"client_conf":"x","client_conf":{"a":"1"}})",
         kKeyEmpty},
        {"nested client_conf only", R"({"outer":{"client_conf":{"a":"1"}}})", kKeyEmpty},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the prior store for each case, so a body that wrongly got through cannot spoil
        // the cases after it.
        Prepare();
        m_handler.handler(c.body);
        EXPECT_EQ(Lines{c.log}, LogLines());
        EXPECT_EQ(kPrior, Store());
        EXPECT_EQ(0u, CFakeHost::Get().OnlineConfs().size());
        EXPECT_EQ(std::vector<bool>{}, CFakeHost::Get().HttpsCalls());
        EXPECT_EQ(0, m_listener.m_nCalls);
    }
}

// conf is compared twice, with the host's copy and with the store, because both must receive the
// same set.
struct ApplyCase {
    const char* name;
    std::string body;
    ConfMap conf;  // what the online configuration and the store receive
    Lines logs;
    std::vector<bool> https;
};

TEST_F(PushClientConfProHandlerTest, AcceptedBodiesApplyTheirStringMembers) {
    const std::vector<ApplyCase> cases = {
        {"one switch", R"({"client_conf":{"a":"1"}})", {{"a", "1"}}, {}, {}},
        {"white space around", " \r\n{\"client_conf\":{\"a\":\"1\"}}\t ", {{"a", "1"}}, {}, {}},
        {"other root members ignored",
         R"({"x":[1,{}],"client_conf":{"a":"1"},"y":null})",
         {{"a", "1"}},
         {},
         {}},
        {"empty client_conf empties the store", R"({"client_conf":{}})", {}, {}, {}},
        {"first client_conf wins",
         R"({"client_conf":{"a":"1"},"client_conf":{"b":"2"}})",
         {{"a", "1"}},
         {},
         {}},
        {"first client_conf wins over a non-object",
         R"({"client_conf":{"a":"1"},"client_conf":"x"})",
         {{"a", "1"}},
         {},
         {}},
        {"string members only",
         R"({"client_conf":{"n":1,"f":-1.5e3,"t":true,"z":null,"arr":["x"],"obj":{"k":"v"},"s":"v"}})",
         {{"s", "v"}},
         {},
         {}},
        {"first of equal names wins",
         R"({"client_conf":{"a":"1","a":"2","b":"3"}})",
         {{"a", "1"}, {"b", "3"}},
         {},
         {}},
        {"non-string first, string second",
         R"({"client_conf":{"a":1,"a":"2"}})",
         {{"a", "2"}},
         {},
         {}},
        {"value cut at escaped NUL",
         R"({"client_conf":{"a":"x\u0000y","b":"\u0000"}})",
         {{"a", "x"}, {"b", ""}},
         {},
         {}},
        {"names cut at escaped NUL, first wins",
         R"({"client_conf":{"a\u0000b":"first","a\u0000c":"second","a":"third"}})",
         {{"a", "first"}},
         {},
         {}},
        // How the switch's text converts is the store's affair, tested there; these show
        // what reaches the store.
        {"https 0",
         R"({"client_conf":{"https_enable":"0"}})",
         {{"https_enable", "0"}},
         {"4:https usr conf:0"},
         {false}},
        {"https missing", R"({"client_conf":{"keep":"new"}})", {{"keep", "new"}}, {}, {}},
        {"https as number", R"({"client_conf":{"https_enable":1,"a":"1"}})", {{"a", "1"}}, {}, {}},
        {"https as bool", R"({"client_conf":{"https_enable":true}})", {}, {}, {}},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        m_handler.handler(c.body);
        EXPECT_EQ(c.logs, LogLines());
        // Exactly one copy reaches the host per push, and an empty set counts as well:
        // {"client_conf":{}} still hands over an empty map and still tells the listener.
        EXPECT_EQ(std::vector<ConfMap>{c.conf}, CFakeHost::Get().OnlineConfs());
        EXPECT_EQ(c.conf, Store());
        EXPECT_EQ(c.https, CFakeHost::Get().HttpsCalls());
        EXPECT_EQ(1, m_listener.m_nCalls);
    }
}

// Listeners are told last, after the host's copy, the store and the HTTPS switch, so a
// listener reading switches sees the new set.
TEST_F(PushClientConfProHandlerTest, EffectsComeInFixedOrder) {
    Prepare();
    std::vector<std::string> eventsSeen;
    ConfMap storeSeen;
    // Runs while the listener is being told and takes a snapshot of that moment. Effects that came
    // later would be missing from eventsSeen and so fail the comparison with the full list.
    m_listener.m_probe = [&] {
        eventsSeen = CFakeHost::Get().Events();
        storeSeen = Store();
    };
    m_handler.handler(R"({"client_conf":{"https_enable":"0","a":"new"}})");

    EXPECT_EQ((Lines{"online_conf", "log:4:https usr conf:0", "https:0"}), eventsSeen);
    EXPECT_EQ((ConfMap{{"https_enable", "0"}, {"a", "new"}}), storeSeen);
    EXPECT_EQ(eventsSeen, CFakeHost::Get().Events());  // nothing after the listeners
}

TEST_F(PushClientConfProHandlerTest, AppliesWithoutOnlineConfiguration) {
    Prepare();
    // Has to follow Prepare, whose reset would undo it. Without an online configuration just the
    // host's copy is skipped; the store, the HTTPS switch and the listener are served as usual.
    CFakeHost::Get().SetOnlineConfPresent(false);
    m_handler.handler(R"({"client_conf":{"https_enable":"1","a":"b"}})");

    EXPECT_EQ(0u, CFakeHost::Get().OnlineConfs().size());
    EXPECT_EQ((ConfMap{{"https_enable", "1"}, {"a", "b"}}), Store());
    EXPECT_EQ(std::vector<bool>{true}, CFakeHost::Get().HttpsCalls());
    EXPECT_EQ(1, m_listener.m_nCalls);
    EXPECT_EQ(Lines{"4:https usr conf:1"}, LogLines());
}

TEST_F(PushClientConfProHandlerTest, AppliesWithoutListenerRegistry) {
    Prepare();
    // Removes the registry that SetUp made. The push must still reach the host and the store
    // without logging, and the listener, now registered nowhere, must hear nothing.
    orvel_test::ResetRegistrySingleton();
    m_handler.handler(R"({"client_conf":{"a":"1"}})");

    EXPECT_EQ((std::vector<ConfMap>{{{"a", "1"}}}), CFakeHost::Get().OnlineConfs());
    EXPECT_EQ((ConfMap{{"a", "1"}}), Store());
    EXPECT_EQ(Lines{}, LogLines());
    EXPECT_EQ(0, m_listener.m_nCalls);
}

TEST_F(PushClientConfProHandlerTest, EachPushIsACompleteSet) {
    Prepare();
    m_handler.handler(R"({"client_conf":{"a":"1","b":"2","https_enable":"1"}})");
    // Sent without another Prepare, so the records of both pushes add up. This set lacks
    // https_enable: the switch disappears from the store, but no HTTPS call is made.
    m_handler.handler(R"({"client_conf":{"c":"3"}})");

    EXPECT_EQ((ConfMap{{"c", "3"}}), Store());
    EXPECT_EQ((std::vector<ConfMap>{{{"a", "1"}, {"b", "2"}, {"https_enable", "1"}}, {{"c", "3"}}}),
              CFakeHost::Get().OnlineConfs());
    EXPECT_EQ(std::vector<bool>{true}, CFakeHost::Get().HttpsCalls());  // HTTPS stays on
    EXPECT_EQ(2, m_listener.m_nCalls);
}

// A push caused from inside a listener, on the delivering thread, is queued and applied
// once the run in progress has ended; a run of its own tells the listener of it, last.
TEST_F(PushClientConfProHandlerTest, PushFromInsideAListenerIsAppliedAndHeardLast) {
    Prepare();
    std::vector<ConfMap> storesSeen;
    m_listener.m_probe = [&] {
        storesSeen.push_back(Store());
        // Only the first notification pushes again; otherwise each inner push would lead to
        // another notification and the test would never end.
        if (m_listener.m_nCalls == 1) {
            m_handler.handler(R"({"client_conf":{"a":"inner","https_enable":"0"}})");
        }
    };
    m_handler.handler(R"({"client_conf":{"a":"outer","https_enable":"1"}})");

    const ConfMap inner = {{"a", "inner"}, {"https_enable", "0"}};
    // The listener runs twice and each time sees the store of the latest push: first "outer", then
    // "inner".
    EXPECT_EQ((std::vector<ConfMap>{{{"a", "outer"}, {"https_enable", "1"}}, inner}), storesSeen);
    EXPECT_EQ(inner, Store());
    EXPECT_EQ((std::vector<bool>{true, false}), CFakeHost::Get().HttpsCalls());
    EXPECT_EQ(2u, CFakeHost::Get().OnlineConfs().size());
}

// A host whose SetOnlineClientConf of the first push waits for another of its threads,
// which delivers some pushes meanwhile. Each of them is queued and its handler call
// returns at once; each replaces the one queued before it. Let go, the first thread tells
// the listener of its own push, then applies the newest of the others alone, tells the
// listener of it and returns: one more application after the last push arrived, however
// many came, and the end state is the newest push's.
TEST_F(PushClientConfProHandlerTest, PushesDeliveredWhileAnotherIsAppliedAreQueuedNewestWins) {
    for (const int nPushes : {1, 2, 50}) {
        SCOPED_TRACE(std::to_string(nPushes) + " pushes meanwhile");
        Prepare();
        std::vector<std::string> bodies;
        for (int i = 1; i <= nPushes; ++i) {
            bodies.push_back(PushBody("p" + std::to_string(i), i % 2 == 0 ? "1" : "0"));
        }
        const char* const lastHttps = nPushes % 2 == 0 ? "1" : "0";
        const ConfMap first = {{"from", "first"}, {"https_enable", "1"}};
        const ConfMap last = {{"from", "p" + std::to_string(nPushes)}, {"https_enable", lastHttps}};
        std::vector<ConfMap> storesSeen;
        m_listener.m_probe = [&] { storesSeen.push_back(Store()); };
        EXPECT_TRUE(DeliverFirstWhileAnotherThreadPushes(
            [&] {
                for (const std::string& body : bodies) {
                    m_handler.handler(body);
                }
            },
            std::chrono::seconds(10)));

        EXPECT_EQ((std::vector<ConfMap>{first, last}), CFakeHost::Get().OnlineConfs());
        EXPECT_EQ((Lines{"online_conf", "log:4:https usr conf:1", "https:1", "online_conf",
                         std::string("log:4:https usr conf:") + lastHttps,
                         std::string("https:") + lastHttps}),
                  CFakeHost::Get().Events());
        EXPECT_EQ(last, Store());
        EXPECT_EQ((std::vector<ConfMap>{first, last}), storesSeen);
        m_listener.m_probe = nullptr;
    }
}

// Bytes of the process's heap in use now: the sanitizer's count under one, else the C
// library's, its mapped blocks included.
size_t LiveHeapBytes() {
#ifdef ORVEL_TEST_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// While one push's SetOnlineClientConf blocks, another thread delivers many large pushes.
// The queue keeps the newest alone, so the heap holds a few pushes' maps at most, not one
// per push delivered.
TEST_F(PushClientConfProHandlerTest, PushesQueuedBehindABlockedHostCallHoldAFewMapsAtMost) {
    constexpr int kPushes = 30;
    constexpr int kSwitches = 10000;
    Prepare();
    std::vector<std::string> bodies;  // made before anything is measured
    for (int i = 1; i <= kPushes; ++i) {
        bodies.push_back(PushBody("p" + std::to_string(i), "0", kSwitches));
    }
    // What one push's map takes, built as the handler builds it.
    size_t mapBytes = 0;
    {
        const size_t before = LiveHeapBytes();
        ConfMap map;
        for (int i = 0; i < kSwitches; ++i) {
            const std::string n = std::to_string(100000 + i).substr(1);
            map.emplace("switch_" + n, "value_" + n);
        }
        mapBytes = LiveHeapBytes() - before;
    }
    ASSERT_GT(mapBytes, static_cast<size_t>(kSwitches) * 64);

    size_t baseline = 0;
    size_t peak = 0;  // the most in use after a push returned, above the baseline
    EXPECT_TRUE(DeliverFirstWhileAnotherThreadPushes(
        [&] {
            baseline = LiveHeapBytes();
            for (const std::string& body : bodies) {
                m_handler.handler(body);
                const size_t now = LiveHeapBytes();
                peak = std::max(peak, now > baseline ? now - baseline : 0);
            }
        },
        std::chrono::seconds(30)));
    EXPECT_LE(peak, 4 * mapBytes) << "one push's map takes " << mapBytes << " bytes";
    RecordProperty("map_bytes", std::to_string(mapBytes));
    RecordProperty("peak_bytes", std::to_string(peak));
    std::string from;
    EXPECT_TRUE(m_owner.GetSwitchByKey("from", from));
    EXPECT_EQ("p" + std::to_string(kPushes), from);
    EXPECT_EQ(2u, CFakeHost::Get().OnlineConfs().size());
}

}  // namespace
