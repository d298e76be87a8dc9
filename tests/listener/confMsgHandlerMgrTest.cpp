#include "confMsgHandlerMgr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "confMsgHandlerMgrPeer.h"
#include "fakeHost.h"
#include "orvelControl.h"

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

TEST_F(ConfMsgHandlerMgrTest, WithdrawalOfAnIdNotYetIssuedCatchesTheListenerIssuedIt) {
    m_mgr.RemoveMsgHandler(1);
    ASSERT_EQ(1UL, m_mgr.AddMsgHandler(&m_a));
    EXPECT_EQ((std::map<unsigned long, IConfMsgHandler*>{{1, &m_a}}), Tables().pending);

    EXPECT_TRUE(m_mgr.OnWork());
    EXPECT_EQ(std::vector<std::string>{}, m_log);
    EXPECT_TRUE(Tables().Lacks(1));

    // The withdrawal was used up by that run: the next listener is called as usual.
    EXPECT_EQ(2UL, m_mgr.AddMsgHandler(&m_b));
    m_mgr.OnWork();
    EXPECT_EQ(std::vector<std::string>{"B"}, m_log);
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

TEST_F(ConfMsgHandlerMgrTest, OnWorkFromInsideAListenerReturnsFalseAndDoesNothing) {
    m_mgr.AddMsgHandler(&m_a);
    m_mgr.AddMsgHandler(&m_b);
    bool bInnerResult = true;
    RegistryTables before;
    RegistryTables after;
    m_a.m_action = [&] {
        if (m_log.size() > 1) {
            return;  // first run only
        }
        m_mgr.AddMsgHandler(&m_c);   // a pending filing that a run would merge
        m_mgr.RemoveMsgHandler(99);  // a pending removal that a run would drop
        before = Tables();
        bInnerResult = m_mgr.OnWork();
        after = Tables();
    };

    EXPECT_TRUE(m_mgr.OnWork());
    EXPECT_FALSE(bInnerResult);
    EXPECT_EQ(before, after);
    // A and B once each: the inner call neither recursed nor notified.
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), m_log);

    m_mgr.OnWork();
    EXPECT_EQ((std::vector<std::string>{"A", "B", "A", "B", "C"}), m_log);
}

// Blocks its first notification until released, so that a run stays in progress while
// another thread calls OnWork. Every wait is bounded: a fault fails the test instead of
// hanging it.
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
    int m_nCalls = 0;
    bool m_bReleasedInTime = false;
};

TEST_F(ConfMsgHandlerMgrTest, OnWorkOnAnotherThreadWaitsForTheRunInProgress) {
    std::mutex eventsMutex;
    std::vector<std::string> events;
    auto record = [&](const std::string& event) {
        std::lock_guard<std::mutex> lock(eventsMutex);
        events.push_back(event);
    };
    CBlockingListener blocker(record);
    CLoggingListener after("after", &m_log);
    after.m_action = [&] { record("after"); };
    m_mgr.AddMsgHandler(&blocker);
    m_mgr.AddMsgHandler(&after);

    std::future<void> entered = blocker.m_entered.get_future();
    std::promise<void> secondCalling;
    std::future<bool> first = std::async(std::launch::async, [&] { return m_mgr.OnWork(); });
    // Whatever fails below, the blocker is let go before the futures are waited for.
    struct Release {
        CBlockingListener* pBlocker;
        bool bDone;
        void Now() {
            if (!bDone) {
                bDone = true;
                pBlocker->m_release.set_value();
            }
        }
        ~Release() { Now(); }
    };
    std::future<bool> second;
    Release release{&blocker, false};
    ASSERT_EQ(std::future_status::ready, entered.wait_for(std::chrono::seconds(10)));

    std::future<void> calling = secondCalling.get_future();
    second = std::async(std::launch::async, [&] {
        secondCalling.set_value();
        return m_mgr.OnWork();
    });
    ASSERT_EQ(std::future_status::ready, calling.wait_for(std::chrono::seconds(10)));
    // The second run waits for the first; it is neither refused nor let in.
    EXPECT_EQ(std::future_status::timeout, second.wait_for(std::chrono::milliseconds(50)));

    release.Now();
    ASSERT_EQ(std::future_status::ready, first.wait_for(std::chrono::seconds(10)));
    ASSERT_EQ(std::future_status::ready, second.wait_for(std::chrono::seconds(10)));
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(blocker.m_bReleasedInTime);
    EXPECT_EQ(
        (std::vector<std::string>{"enter 1", "leave 1", "after", "enter 2", "leave 2", "after"}),
        events);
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
