#include "confMsgHandlerMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakeHost.h"
#include "orvelControl.h"
#include "peers/confMsgHandlerMgrPeer.h"

namespace {

constexpr unsigned long kLargestId = std::numeric_limits<unsigned long>::max();

// Appends its name to a shared call log at each notification, then runs an optional
// action: what a test needs to see the order of calls and to act from inside OnConfMsg().
// Its destructor counts, so a test can tell whether anybody deleted it.
class CLoggingListener : public IConfMsgHandler {
public:
    CLoggingListener(std::string name, std::vector<std::string>* pLog)
        : m_strName(std::move(name)), m_pLog(pLog) {}
    ~CLoggingListener() override {
        if (m_pDestroyed != nullptr) {
            ++*m_pDestroyed;
        }
    }

    bool OnConfMsg() override {
        m_pLog->push_back(m_strName);
        if (m_action) {
            m_action();
        }
        return true;
    }

    std::function<void()> m_action;
    int* m_pDestroyed = nullptr;

private:
    const std::string m_strName;
    std::vector<std::string>* const m_pLog;
};

class ConfMsgHandlerMgrTest : public ::testing::Test {
protected:
    // The registries made here record themselves as the process-wide instance.
    void TearDown() override { orvel_test::ResetRegistrySingleton(); }

    RegistryTables Tables() { return CConfMsgHandlerMgrPeer::Tables(m_mgr); }

    CConfMsgHandlerMgr m_mgr;
    std::vector<std::string> m_log;
    CLoggingListener m_a{"A", &m_log};
    CLoggingListener m_b{"B", &m_log};
    CLoggingListener m_c{"C", &m_log};
};

// ---- id issue ----

TEST_F(ConfMsgHandlerMgrTest, IssuesIdsFromOneUpward) {
    EXPECT_EQ(1UL, m_mgr.AddMsgHandler(&m_a));
    EXPECT_EQ(2UL, m_mgr.AddMsgHandler(&m_b));
    EXPECT_EQ(3UL, m_mgr.AddMsgHandler(&m_c));
    EXPECT_EQ(4UL, CConfMsgHandlerMgrPeer::NextId(m_mgr));
}

TEST_F(ConfMsgHandlerMgrTest, PassesOverBusyCandidatesAndWrapsPastTheLargestIdToOne) {
    struct Case {
        const char* name;
        std::vector<unsigned long> live;       // filed, then made live by a run
        std::vector<unsigned long> pending;    // filed after that run
        std::vector<unsigned long> withdrawn;  // then withdrawn, with no run after
        unsigned long start;                   // the counter before the filings looked at
        std::vector<unsigned long> expected;
    };
    const Case cases[] = {
        {"largest id issued, then 1", {}, {}, {}, kLargestId, {kLargestId, 1, 2}},
        {"wrap passes over a busy 1", {}, {1}, {}, kLargestId, {kLargestId, 2}},
        {"largest id busy", {kLargestId}, {}, {}, kLargestId, {1, 2}},
        {"live ids passed over", {5, 6}, {}, {}, 5, {7, 8}},
        {"pending ids passed over", {}, {5, 6}, {}, 5, {7, 8}},
        {"live and pending mixed", {5}, {7}, {}, 4, {4, 6, 8}},
        {"withdrawn id stays busy until a run", {5}, {}, {5}, 5, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConfMsgHandlerMgr mgr;
        for (const unsigned long id : c.live) {
            CConfMsgHandlerMgrPeer::SetNextId(mgr, id);
            ASSERT_EQ(id, mgr.AddMsgHandler(nullptr));
        }
        mgr.OnWork();
        for (const unsigned long id : c.pending) {
            CConfMsgHandlerMgrPeer::SetNextId(mgr, id);
            ASSERT_EQ(id, mgr.AddMsgHandler(nullptr));
        }
        for (const unsigned long id : c.withdrawn) {
            mgr.RemoveMsgHandler(id);
        }
        CConfMsgHandlerMgrPeer::SetNextId(mgr, c.start);
        std::vector<unsigned long> issued;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            issued.push_back(mgr.AddMsgHandler(&m_a));
        }
        EXPECT_EQ(c.expected, issued);
    }
}

// Files null listeners under 1..count; the first half is made live, the rest stays pending.
void FillIds(CConfMsgHandlerMgr& mgr, unsigned long count) {
    for (unsigned long id = 1; id <= count; ++id) {
        ASSERT_EQ(id, mgr.AddMsgHandler(nullptr));
        if (id == count / 2) {
            mgr.OnWork();
        }
    }
}

TEST_F(ConfMsgHandlerMgrTest, Gives0AndChangesNoTableWhen4096CandidatesAreBusy) {
    FillIds(m_mgr, 4096);
    m_mgr.RemoveMsgHandler(9999);  // so that the pending-removal set is not empty either
    CConfMsgHandlerMgrPeer::SetNextId(m_mgr, 1);
    const RegistryTables before = Tables();

    EXPECT_EQ(0UL, m_mgr.AddMsgHandler(&m_a));
    EXPECT_EQ(before, Tables());
    // Only the counter moved on, past the 4096 candidates it tried.
    EXPECT_EQ(4097UL, CConfMsgHandlerMgrPeer::NextId(m_mgr));
}

TEST_F(ConfMsgHandlerMgrTest, TriesTheLastOf4096CandidatesToo) {
    FillIds(m_mgr, 4095);
    CConfMsgHandlerMgrPeer::SetNextId(m_mgr, 1);

    EXPECT_EQ(4096UL, m_mgr.AddMsgHandler(&m_a));
}

// ---- filing, withdrawal and runs ----

TEST_F(ConfMsgHandlerMgrTest, OnWorkOnAnEmptyRegistryReturnsTrue) {
    EXPECT_TRUE(m_mgr.OnWork());
    EXPECT_EQ(RegistryTables{}, Tables());
}

TEST_F(ConfMsgHandlerMgrTest, NotifiesEveryLiveListenerAtEachRunInAscendingIdOrder) {
    struct Case {
        const char* name;
        unsigned long start;
        std::vector<std::string> expected;
    };
    // Past the wrap C holds id 1, the smallest, and is called first.
    const Case cases[] = {
        {"filing order", 1, {"A", "B", "C", "A", "B", "C"}},
        {"across the wrap", kLargestId - 1, {"C", "A", "B", "C", "A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        CConfMsgHandlerMgr mgr;
        CConfMsgHandlerMgrPeer::SetNextId(mgr, c.start);
        mgr.AddMsgHandler(&m_a);
        mgr.AddMsgHandler(&m_b);
        mgr.AddMsgHandler(&m_c);
        EXPECT_TRUE(mgr.OnWork());
        EXPECT_TRUE(mgr.OnWork());
        EXPECT_EQ(c.expected, m_log);
    }
}

TEST_F(ConfMsgHandlerMgrTest, ListenerFiledAndWithdrawnBeforeARunIsNeverCalled) {
    const unsigned long id = m_mgr.AddMsgHandler(&m_a);
    m_mgr.RemoveMsgHandler(id);

    EXPECT_TRUE(m_mgr.OnWork());
    EXPECT_TRUE(m_mgr.OnWork());
    EXPECT_EQ(std::vector<std::string>{}, m_log);
    EXPECT_TRUE(Tables().Lacks(id));
}

TEST_F(ConfMsgHandlerMgrTest, WithdrawnLiveListenerIsNotCalledAgain) {
    const unsigned long idA = m_mgr.AddMsgHandler(&m_a);
    const unsigned long idB = m_mgr.AddMsgHandler(&m_b);
    m_mgr.OnWork();

    m_mgr.RemoveMsgHandler(idA);
    // The entry stays, blanked, until the next run erases it.
    RegistryTables tables = Tables();
    ASSERT_EQ(1U, tables.live.count(idA));
    EXPECT_EQ(nullptr, tables.live[idA]);
    EXPECT_EQ(std::set<unsigned long>{idA}, tables.freed);

    m_mgr.OnWork();
    m_mgr.OnWork();
    EXPECT_EQ((std::vector<std::string>{"A", "B", "B", "B"}), m_log);
    tables = Tables();
    EXPECT_TRUE(tables.Lacks(idA));
    EXPECT_EQ(1U, tables.live.count(idB));
}

TEST_F(ConfMsgHandlerMgrTest, WithdrawingTwiceActsAsWithdrawingOnce) {
    // Two registries in the same state, one live and one pending listener each; one gets
    // every withdrawal once, the other twice.
    CConfMsgHandlerMgr once;
    CConfMsgHandlerMgr twice;
    for (CConfMsgHandlerMgr* mgr : {&once, &twice}) {
        mgr->AddMsgHandler(&m_a);
        mgr->OnWork();
        mgr->AddMsgHandler(&m_b);
        mgr->AddMsgHandler(&m_c);
    }
    once.RemoveMsgHandler(1);
    once.RemoveMsgHandler(2);
    for (int i = 0; i < 2; ++i) {
        twice.RemoveMsgHandler(1);
        twice.RemoveMsgHandler(2);
    }
    EXPECT_EQ(CConfMsgHandlerMgrPeer::Tables(once), CConfMsgHandlerMgrPeer::Tables(twice));

    m_log.clear();
    twice.OnWork();
    EXPECT_EQ(std::vector<std::string>{"C"}, m_log);
    once.OnWork();
    EXPECT_EQ(CConfMsgHandlerMgrPeer::Tables(once), CConfMsgHandlerMgrPeer::Tables(twice));
    EXPECT_EQ((std::map<unsigned long, IConfMsgHandler*>{{3, &m_c}}),
              CConfMsgHandlerMgrPeer::Tables(twice).live);
}

TEST_F(ConfMsgHandlerMgrTest, WithdrawalOfAnIdInNoTableChangesNothing) {
    struct Case {
        const char* name;
        bool bErased;  // the id was issued, made live, withdrawn and erased first
        unsigned long id;
    };
    const Case cases[] = {
        {"0, never issued", false, 0},
        {"the next id to be issued", false, 1},
        {"an id already erased", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        CConfMsgHandlerMgr mgr;
        if (c.bErased) {
            ASSERT_EQ(c.id, mgr.AddMsgHandler(&m_b));
            mgr.OnWork();
            mgr.RemoveMsgHandler(c.id);
            mgr.OnWork();
            CConfMsgHandlerMgrPeer::SetNextId(mgr, c.id);
            m_log.clear();
        }
        const RegistryTables before = CConfMsgHandlerMgrPeer::Tables(mgr);

        mgr.RemoveMsgHandler(c.id);
        EXPECT_EQ(before, CConfMsgHandlerMgrPeer::Tables(mgr));

        // A listener issued that id later is filed and called as any other.
        if (c.id != 0) {
            ASSERT_EQ(c.id, mgr.AddMsgHandler(&m_a));
        }
        mgr.OnWork();
        EXPECT_EQ(c.id != 0 ? std::vector<std::string>{"A"} : std::vector<std::string>{}, m_log);
    }
}

TEST_F(ConfMsgHandlerMgrTest, NullListenerGetsAnIdAndIsNeverCalled) {
    const unsigned long idNull = m_mgr.AddMsgHandler(nullptr);
    EXPECT_EQ(1UL, idNull);
    m_mgr.AddMsgHandler(&m_b);

    EXPECT_TRUE(m_mgr.OnWork());
    EXPECT_EQ(std::vector<std::string>{"B"}, m_log);

    m_mgr.RemoveMsgHandler(idNull);
    m_mgr.OnWork();
    EXPECT_EQ((std::vector<std::string>{"B", "B"}), m_log);
    EXPECT_TRUE(Tables().Lacks(idNull));
}

TEST_F(ConfMsgHandlerMgrTest, DestructionCallsAndDeletesNoListener) {
    int destroyed = 0;
    m_a.m_pDestroyed = &destroyed;
    m_b.m_pDestroyed = &destroyed;
    m_c.m_pDestroyed = &destroyed;
    CConfMsgHandlerMgr* mgr = new CConfMsgHandlerMgr();
    mgr->AddMsgHandler(&m_a);
    const unsigned long idB = mgr->AddMsgHandler(&m_b);
    mgr->OnWork();
    mgr->RemoveMsgHandler(idB);  // live, then withdrawn
    mgr->AddMsgHandler(&m_c);    // pending
    m_log.clear();

    delete mgr;
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(std::vector<std::string>{}, m_log);
    m_a.m_pDestroyed = m_b.m_pDestroyed = m_c.m_pDestroyed = nullptr;
}

// ---- calls from inside a listener ----

TEST_F(ConfMsgHandlerMgrTest, ListenerFiledFromInsideIsNotifiedFromTheNextRunOn) {
    unsigned long idC = 0;
    m_a.m_action = [&] {
        if (idC == 0) {
            idC =
                m_mgr.AddMsgHandler(&m_c);  // above A's id: a walk of the live table would reach it
        }
    };
    m_mgr.AddMsgHandler(&m_a);

    m_mgr.OnWork();
    EXPECT_NE(0UL, idC);
    EXPECT_EQ(std::vector<std::string>{"A"}, m_log);
    m_mgr.OnWork();
    EXPECT_EQ((std::vector<std::string>{"A", "A", "C"}), m_log);
}

TEST_F(ConfMsgHandlerMgrTest, ListenerWithdrawingItselfIsNotCalledAgain) {
    const unsigned long idA = m_mgr.AddMsgHandler(&m_a);
    m_mgr.AddMsgHandler(&m_b);
    m_a.m_action = [&] { m_mgr.RemoveMsgHandler(idA); };

    m_mgr.OnWork();
    m_mgr.OnWork();
    EXPECT_EQ((std::vector<std::string>{"A", "B", "B"}), m_log);
    EXPECT_TRUE(Tables().Lacks(idA));
}

TEST_F(ConfMsgHandlerMgrTest, ListenerWithdrawingALaterOneStopsItInTheSameRun) {
    m_mgr.AddMsgHandler(&m_a);
    m_mgr.AddMsgHandler(&m_b);
    const unsigned long idC = m_mgr.AddMsgHandler(&m_c);
    m_a.m_action = [&] {
        if (m_log.size() == 1) {
            m_mgr.RemoveMsgHandler(idC);  // first run only
        }
    };

    m_mgr.OnWork();
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), m_log);
    m_mgr.OnWork();
    EXPECT_EQ((std::vector<std::string>{"A", "B", "A", "B"}), m_log);
    EXPECT_TRUE(Tables().Lacks(idC));
}

TEST_F(ConfMsgHandlerMgrTest, OnWorkFromInsideAListenerAsksForOneMorePass) {
    struct Case {
        const char* name;
        std::vector<int> nestedCalls;  // how many OnWork calls A makes at each of its calls
        std::vector<std::string> expected;
    };
    // C, filed by A at its first call, joins at the first extra pass; requests made in one
    // pass fold into one more pass.
    const Case cases[] = {
        {"one request", {1}, {"A", "B", "A", "B", "C"}},
        {"two requests in one pass", {2}, {"A", "B", "A", "B", "C"}},
        {"a request in the extra pass too", {1, 1}, {"A", "B", "A", "B", "C", "A", "B", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        CConfMsgHandlerMgr mgr;
        mgr.AddMsgHandler(&m_a);
        mgr.AddMsgHandler(&m_b);
        size_t nCall = 0;
        std::vector<bool> innerResults;
        m_a.m_action = [&] {
            if (nCall == 0) {
                mgr.AddMsgHandler(&m_c);
            }
            const int nested = nCall < c.nestedCalls.size() ? c.nestedCalls[nCall] : 0;
            ++nCall;
            for (int i = 0; i < nested; ++i) {
                innerResults.push_back(mgr.OnWork());
            }
        };

        EXPECT_TRUE(mgr.OnWork());
        EXPECT_EQ(c.expected, m_log);
        int requests = 0;
        for (const int n : c.nestedCalls) {
            requests += n;
        }
        EXPECT_EQ(std::vector<bool>(requests, true), innerResults);
        m_a.m_action = nullptr;
    }
}

TEST_F(ConfMsgHandlerMgrTest, ThrowingListenerLeavesTheNextRunWorking) {
    m_mgr.AddMsgHandler(&m_a);
    m_mgr.AddMsgHandler(&m_b);
    m_a.m_action = [] { throw std::runtime_error("listener failed"); };

    EXPECT_THROW(m_mgr.OnWork(), std::runtime_error);
    EXPECT_EQ(std::vector<std::string>{"A"}, m_log);

    // Every lock was released and no run counts as in progress: filing works, a run on
    // another thread is let in, and so is one on this thread.
    m_a.m_action = nullptr;
    m_mgr.AddMsgHandler(&m_c);
    std::future<bool> other = std::async(std::launch::async, [&] { return m_mgr.OnWork(); });
    ASSERT_EQ(std::future_status::ready, other.wait_for(std::chrono::seconds(10)));
    EXPECT_TRUE(other.get());
    EXPECT_TRUE(m_mgr.OnWork());
    EXPECT_EQ((std::vector<std::string>{"A", "A", "B", "C", "A", "B", "C"}), m_log);
}

TEST_F(ConfMsgHandlerMgrTest, ListenerWaitingOnAThreadThatFilesIsNotStuck) {
    m_mgr.AddMsgHandler(&m_a);
    unsigned long idC = 0;
    bool bFiledInTime = false;
    m_a.m_action = [&] {
        if (idC != 0) {
            return;
        }
        std::future<unsigned long> filing =
            std::async(std::launch::async, [&] { return m_mgr.AddMsgHandler(&m_c); });
        bFiledInTime = filing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        idC = filing.get();
    };

    m_mgr.OnWork();
    EXPECT_TRUE(bFiledInTime);
    EXPECT_EQ(2UL, idC);
    m_mgr.OnWork();
    EXPECT_EQ((std::vector<std::string>{"A", "A", "C"}), m_log);
}

// ---- calls from other threads during a run ----

// Blocks its first notification until released, so that a run stays in progress while
// another thread acts. Every wait is bounded: a fault fails the test instead of hanging it.
class CBlockingListener : public IConfMsgHandler {
public:
    explicit CBlockingListener(std::function<void(const std::string&)> record)
        : m_record(std::move(record)), m_released(m_release.get_future()) {}

    bool OnConfMsg() override {
        const int call = ++m_nCalls;
        m_record("enter " + std::to_string(call));
        if (call == 1) {
            m_entered.set_value();
            m_bReleasedInTime =
                m_released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        }
        m_record("leave " + std::to_string(call));
        return true;
    }

    std::function<void(const std::string&)> m_record;
    std::promise<void> m_entered;
    std::promise<void> m_release;
    std::shared_future<void> m_released;
    std::atomic<int> m_nCalls{0};
    bool m_bReleasedInTime = false;
};

// A run held in progress by a blocking listener, with a record of what each thread did.
class ConfMsgHandlerMgrRunInProgressTest : public ConfMsgHandlerMgrTest {
protected:
    void TearDown() override {
        Release();  // whatever failed, the blocker is let go before the run is waited for
        if (m_run.valid()) {
            m_run.wait();
        }
        ConfMsgHandlerMgrTest::TearDown();
    }

    void Record(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        m_events.push_back(event);
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        return m_events;
    }

    // Starts OnWork on another thread and returns once the blocker is inside its call.
    void StartBlockedRun() {
        std::future<void> entered = m_blocker.m_entered.get_future();
        m_run = std::async(std::launch::async, [this] { return m_mgr.OnWork(); });
        ASSERT_EQ(std::future_status::ready, entered.wait_for(std::chrono::seconds(10)));
    }

    // Lets the blocker go and waits for the run to end.
    void FinishRun() {
        Release();
        ASSERT_EQ(std::future_status::ready, m_run.wait_for(std::chrono::seconds(10)));
        EXPECT_TRUE(m_run.get());
        EXPECT_TRUE(m_blocker.m_bReleasedInTime);
    }

    // Calls fn on a thread of its own, which records "NAME called" just before the call
    // and "NAME returned" after it.
    std::future<void> CallOnAnotherThread(const std::string& name, std::function<void()> fn) {
        auto calling = std::make_shared<std::promise<void>>();
        std::future<void> called = calling->get_future();
        std::future<void> done = std::async(std::launch::async, [this, name, fn, calling] {
            Record(name + " called");
            calling->set_value();
            fn();
            Record(name + " returned");
        });
        EXPECT_EQ(std::future_status::ready, called.wait_for(std::chrono::seconds(10)));
        return done;
    }

    std::mutex m_eventsMutex;
    std::vector<std::string> m_events;
    CBlockingListener m_blocker{[this](const std::string& event) { Record(event); }};
    std::future<bool> m_run;

private:
    void Release() {
        if (!m_bReleased) {
            m_bReleased = true;
            m_blocker.m_release.set_value();
        }
    }
    bool m_bReleased = false;
};

TEST_F(ConfMsgHandlerMgrRunInProgressTest, OnWorkOnAnotherThreadWaitsForTheRunInProgress) {
    CLoggingListener after("after", &m_log);
    after.m_action = [&] { Record("after"); };
    m_mgr.AddMsgHandler(&m_blocker);
    m_mgr.AddMsgHandler(&after);
    StartBlockedRun();

    std::future<void> second = CallOnAnotherThread("second run", [&] { m_mgr.OnWork(); });
    // The second run waits for the first; it is neither refused nor let in.
    EXPECT_EQ(std::future_status::timeout, second.wait_for(std::chrono::milliseconds(50)));

    FinishRun();
    ASSERT_EQ(std::future_status::ready, second.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ((std::vector<std::string>{"enter 1", "second run called", "leave 1", "after",
                                        "enter 2", "leave 2", "after", "second run returned"}),
              Events());
}

TEST_F(ConfMsgHandlerMgrRunInProgressTest, FilingOnAnotherThreadReturnsAtOnceForTheNextRun) {
    m_mgr.AddMsgHandler(&m_blocker);
    StartBlockedRun();

    unsigned long idA = 0;
    std::future<void> filing =
        CallOnAnotherThread("filing", [&] { idA = m_mgr.AddMsgHandler(&m_a); });
    ASSERT_EQ(std::future_status::ready, filing.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ((std::vector<std::string>{"enter 1", "filing called", "filing returned"}), Events());

    FinishRun();
    EXPECT_EQ(2UL, idA);
    EXPECT_EQ(std::vector<std::string>{}, m_log);
    m_mgr.OnWork();
    EXPECT_EQ(std::vector<std::string>{"A"}, m_log);
}

TEST_F(ConfMsgHandlerMgrRunInProgressTest, WithdrawalOnAnotherThreadWaitsForTheCallInProgress) {
    const unsigned long idBlocker = m_mgr.AddMsgHandler(&m_blocker);
    StartBlockedRun();

    std::future<void> withdrawal =
        CallOnAnotherThread("withdrawal", [&] { m_mgr.RemoveMsgHandler(idBlocker); });
    EXPECT_EQ(std::future_status::timeout, withdrawal.wait_for(std::chrono::milliseconds(50)));

    FinishRun();
    ASSERT_EQ(std::future_status::ready, withdrawal.wait_for(std::chrono::seconds(10)));
    m_mgr.OnWork();
    EXPECT_EQ((std::vector<std::string>{"enter 1", "withdrawal called", "leave 1",
                                        "withdrawal returned"}),
              Events());
    EXPECT_EQ(1, m_blocker.m_nCalls.load());
    EXPECT_TRUE(Tables().Lacks(idBlocker));
}

// ---- switches read from inside a listener, with the module started ----

class ConfMsgHandlerMgrInModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvel_test::CFakeHost::Get().Reset();
        orvel_test::ResetRegistrySingleton();
        m_pControl = new COrvelControl();
        ASSERT_TRUE(m_pControl->Init("orvel-host"));
    }
    void TearDown() override {
        delete m_pControl;  // releases the registry that Init created
        CSingleton<COrvelControl>::m_pInstance = nullptr;
        orvel_test::ResetRegistrySingleton();
    }

    static bool Push(const std::string& body) {
        return orvel_test::CFakeHost::Get().Deliver("T_MSG_PUSH_CLIENT_CONF", body);
    }

    COrvelControl* m_pControl = nullptr;
};

TEST_F(ConfMsgHandlerMgrInModuleTest, ListenerReadsTheNewSwitchesFromInside) {
    CConfMsgHandlerMgr* mgr = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    ASSERT_NE(nullptr, mgr);
    std::vector<std::string> log;
    std::vector<std::string> seen;
    CLoggingListener reader("reader", &log);
    reader.m_action = [&] {
        std::string value = "<none>";
        const bool found = m_pControl->GetSwitchByKey("mode", value);
        seen.push_back(std::string(found ? "found " : "missing ") + value);
    };
    mgr->AddMsgHandler(&reader);

    ASSERT_TRUE(Push(R"({"client_conf":{"mode":"fast"}})"));
    ASSERT_TRUE(Push(R"({"client_conf":{"mode":"slow"}})"));
    ASSERT_TRUE(Push(R"({"client_conf":{}})"));
    EXPECT_EQ((std::vector<std::string>{"found fast", "found slow", "missing <none>"}), seen);
}

}  // namespace
