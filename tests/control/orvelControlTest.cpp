/*
 * Runs the COrvelControl facade from Init to destruction and compares the exact, ordered list of
 * host calls it causes. Init registers message handlers chosen by process name and takes a
 * reference on the registry; Deliver then plays the host sending a message, and destroying the
 * facade removes the handlers and releases that reference. The fake host's event list and the
 * registry's count, m_nRef, are process-wide state shared by the tests. Log lines land in the same
 * event list, so their order relative to handler calls is checked too.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "confMsgHandlerMgr.h"
#include "controlTestSupport.h"
#include "fakeHost.h"
#include "orvelControl.h"

namespace {

using orvel_test::CFakeHost;
using orvel_test::LogLines;
using Lines = std::vector<std::string>;
using Registry = CSingleton<CConfMsgHandlerMgr>;

const char kMachineInfo[] = "T_MSG_MACHINE_INFO";
const char kPush[] = "T_MSG_PUSH_CLIENT_CONF";
// These texts are what the fake host records: the action, a colon and the message type. They must
// stay in step with the type names above.
const char kAddMachine[] = "add_handler:T_MSG_MACHINE_INFO";
const char kAddPush[] = "add_handler:T_MSG_PUSH_CLIENT_CONF";
const char kRemoveMachine[] = "remove_handler:T_MSG_MACHINE_INFO";
const char kRemovePush[] = "remove_handler:T_MSG_PUSH_CLIENT_CONF";
const char kMachineRequest[] = R"({"cmd_idx":"7","traceId":"t-1"})";

std::vector<std::string> HandlerTypes() {
    std::vector<std::string> types;
    for (const auto& entry : CFakeHost::Get().Handlers()) {
        types.push_back(entry.first);
    }
    return types;
}

class OrvelControlTest : public testing::Test {
protected:
    void SetUp() override {
        CFakeHost::Get().Reset();
        orvel_test::ResetRegistrySingleton();
    }
    void TearDown() override {
        // The facade goes first, so that it gives back its own registry reference before the
        // singleton is reset.
        m_pControl.reset();
        orvel_test::ResetRegistrySingleton();
    }

    // Destroys the facade and returns the host calls the stop made.
    Lines Stop() {
        // The stop's events are those past the size noted here, so earlier ones need no reset.
        // Afterwards m_pControl is null, and a test has to build a new facade before using it
        // again.
        const size_t before = CFakeHost::Get().Events().size();
        m_pControl.reset();
        const Lines events = CFakeHost::Get().Events();
        return Lines(events.begin() + static_cast<long>(before), events.end());
    }

    std::unique_ptr<COrvelControl> m_pControl = std::make_unique<COrvelControl>();
};

TEST_F(OrvelControlTest, RecordedAsTheProcessWideInstance) {
    EXPECT_EQ(m_pControl.get(), CSingleton<COrvelControl>::GetInstance());
    std::string value = "untouched";
    EXPECT_FALSE(m_pControl->GetSwitchByKey("https_enable", value));
    EXPECT_EQ("untouched", value);
}

struct ProcessCase {
    std::string processName;
    Lines adds;
    Lines removes;
};

// The name is compared whole and with case. Only the exact "quellmarkmonitor" goes without the
// machine-information handler; a path in front, a trailing space or an empty name counts as any
// other process.
TEST_F(OrvelControlTest, ProcessNameDecidesTheHandlers) {
    const std::vector<ProcessCase> cases = {
        {"quellmarkmonitor", {kAddPush}, {kRemovePush}},
        {"QuellMarkMonitor", {kAddMachine, kAddPush}, {kRemoveMachine, kRemovePush}},
        {"QUELLMARKMONITOR", {kAddMachine, kAddPush}, {kRemoveMachine, kRemovePush}},
        {"/usr/bin/quellmarkmonitor", {kAddMachine, kAddPush}, {kRemoveMachine, kRemovePush}},
        {"quellmarkmonitor ", {kAddMachine, kAddPush}, {kRemoveMachine, kRemovePush}},
        {"", {kAddMachine, kAddPush}, {kRemoveMachine, kRemovePush}},
        {"orvel-host", {kAddMachine, kAddPush}, {kRemoveMachine, kRemovePush}},
    };
    for (const ProcessCase& c : cases) {
        SCOPED_TRACE("process \"" + c.processName + "\"");
        CFakeHost::Get().Reset();
        orvel_test::ResetRegistrySingleton();
        // The new facade is built before the assignment destroys the old one. In the first pass
        // the old one is the fixture's, which had no Init, so its stop adds no event to those
        // compared below.
        m_pControl = std::make_unique<COrvelControl>();

        EXPECT_TRUE(m_pControl->Init(c.processName));
        EXPECT_EQ(c.adds, CFakeHost::Get().Events());
        EXPECT_EQ(Lines{}, LogLines());
        // Two adds mean the machine-information handler is registered, so the request is delivered
        // and one reply sent. For the monitor there is one add, delivery returns false and nothing
        // is sent.
        EXPECT_EQ(c.adds.size() == 2, CFakeHost::Get().Deliver(kMachineInfo, kMachineRequest));
        EXPECT_EQ(c.adds.size() == 2 ? 1u : 0u, CFakeHost::Get().Sent().size());

        // The push handler works on this facade's store.
        ASSERT_TRUE(CFakeHost::Get().Deliver(kPush, R"({"client_conf":{"a":"1"}})"));
        std::string value;
        EXPECT_TRUE(m_pControl->GetSwitchByKey("a", value));
        EXPECT_EQ("1", value);

        EXPECT_EQ(c.removes, Stop());
        EXPECT_EQ(Lines{}, HandlerTypes());
        EXPECT_EQ(nullptr, Registry::GetInstance());
    }
}

TEST_F(OrvelControlTest, RefusedMachineInfoHandlerStopsTheStart) {
    CFakeHost::Get().RefuseAddHandler(kMachineInfo);
    EXPECT_FALSE(m_pControl->Init("orvel-host"));
    // Init gives up at the first refusal: the log line follows directly and no add for the push
    // type is attempted.
    EXPECT_EQ((Lines{kAddMachine, "log:2:Add MachineInfo Handler Fail"}),
              CFakeHost::Get().Events());
    EXPECT_EQ(Lines{}, HandlerTypes());  // no push handler was created

    // The stop removes the refused handler all the same, and releases the registry.
    EXPECT_EQ(Lines{kRemoveMachine}, Stop());
    EXPECT_EQ(nullptr, Registry::GetInstance());
}

// A failed Init does not roll back. The handler added before the refusal keeps answering until the
// stop, which then removes both, the refused one included.
TEST_F(OrvelControlTest, RefusedPushHandlerLeavesMachineInfoAnswered) {
    CFakeHost::Get().RefuseAddHandler(kPush);
    EXPECT_FALSE(m_pControl->Init("orvel-host"));
    EXPECT_EQ((Lines{kAddMachine, kAddPush, "log:2:Add Push Client Conf Handler Fail"}),
              CFakeHost::Get().Events());
    EXPECT_EQ(Lines{kMachineInfo}, HandlerTypes());

    ASSERT_TRUE(CFakeHost::Get().Deliver(kMachineInfo, kMachineRequest));
    ASSERT_EQ(1u, CFakeHost::Get().Sent().size());
    EXPECT_EQ("t-1", CFakeHost::Get().Sent()[0].traceId);

    EXPECT_EQ((Lines{kRemoveMachine, kRemovePush}), Stop());
    EXPECT_EQ(Lines{}, HandlerTypes());
    EXPECT_EQ(nullptr, Registry::GetInstance());
}

TEST_F(OrvelControlTest, CreatedRegistryIsReleasedByTheStop) {
    ASSERT_EQ(nullptr, Registry::GetInstance());
    ASSERT_TRUE(m_pControl->Init("orvel-host"));
    EXPECT_NE(nullptr, Registry::GetInstance());
    EXPECT_EQ(1, Registry::m_nRef);

    Stop();
    EXPECT_EQ(nullptr, Registry::GetInstance());
    EXPECT_EQ(0, Registry::m_nRef);
}

// A registry that another module created and holds outlives this module's stop, with its
// listeners: the module holds a reference of its own while it runs and releases just that.
TEST_F(OrvelControlTest, RegistryOfAnotherModuleSurvivesTheStop) {
    for (int nRefs : {1, 2}) {
        SCOPED_TRACE(std::to_string(nRefs) + " references of another module");
        // Drops the references the previous pass took through NewInstance, so the count starts
        // from 0 again.
        orvel_test::ResetRegistrySingleton();
        m_pControl = std::make_unique<COrvelControl>();
        CConfMsgHandlerMgr* pRegistry = nullptr;
        for (int i = 0; i < nRefs; ++i) {
            pRegistry = Registry::NewInstance();
        }
        orvel_test::CRecordingListener listener;
        ASSERT_NE(0u, pRegistry->AddMsgHandler(&listener));

        ASSERT_TRUE(m_pControl->Init("orvel-host"));
        EXPECT_EQ(pRegistry, Registry::GetInstance());
        // With nRefs 2 the count is 3 while the module runs and 2 again after the stop.
        EXPECT_EQ(nRefs + 1, Registry::m_nRef);
        ASSERT_TRUE(CFakeHost::Get().Deliver(kPush, R"({"client_conf":{}})"));
        EXPECT_EQ(1, listener.m_nCalls);  // the module used the registry it found

        Stop();
        // These have to be ASSERTs: had the stop destroyed the registry, the calls through
        // pRegistry below would use a dead object.
        ASSERT_EQ(pRegistry, Registry::GetInstance());
        ASSERT_EQ(nRefs, Registry::m_nRef);
        EXPECT_TRUE(pRegistry->OnWork());  // still alive and working
        EXPECT_EQ(2, listener.m_nCalls);
    }
}

TEST_F(OrvelControlTest, FacadeDestroyedWithoutInitReleasesNothing) {
    // With no registry: none is created.
    EXPECT_EQ(Lines{}, Stop());
    EXPECT_EQ(nullptr, Registry::GetInstance());

    // With another module's registry: its reference stays.
    CConfMsgHandlerMgr* pRegistry = Registry::NewInstance();
    // The first Stop left no facade, so this half needs a new one.
    m_pControl = std::make_unique<COrvelControl>();
    EXPECT_EQ(Lines{}, Stop());
    EXPECT_EQ(pRegistry, Registry::GetInstance());
    EXPECT_EQ(1, Registry::m_nRef);
    EXPECT_EQ(Lines{}, LogLines());
}

TEST_F(OrvelControlTest, SecondInitIsRefusedAndChangesNothing) {
    for (bool bFirstFails : {false, true}) {
        SCOPED_TRACE(bFirstFails ? "after a failed start" : "after a good start");
        CFakeHost::Get().Reset();
        orvel_test::ResetRegistrySingleton();
        m_pControl = std::make_unique<COrvelControl>();
        if (bFirstFails) {
            CFakeHost::Get().RefuseAddHandler(kPush);
        }
        // The first start is the monitor's, so a second one that ran would add the
        // machine-information handler.
        EXPECT_EQ(!bFirstFails, m_pControl->Init("quellmarkmonitor"));
        const Lines eventsBefore = CFakeHost::Get().Events();
        const auto handlersBefore = CFakeHost::Get().Handlers();

        EXPECT_FALSE(m_pControl->Init("orvel-host"));
        Lines expected = eventsBefore;
        expected.push_back("log:2:Control Init Repeated");
        EXPECT_EQ(expected, CFakeHost::Get().Events());
        EXPECT_EQ(handlersBefore, CFakeHost::Get().Handlers());
        // A refused Init must not take another reference: at 2, the single stop would leave the
        // registry alive.
        EXPECT_EQ(1, Registry::m_nRef);

        // Just the push handler is removed, because the first Init ran under the monitor's name;
        // this holds even when its add was refused.
        EXPECT_EQ(Lines{kRemovePush}, Stop());
        EXPECT_EQ(nullptr, Registry::GetInstance());
    }
}

// The host may deliver a push as soon as the push handler is registered, even before
// Init has returned: the registry exists by then and hears of it.
TEST_F(OrvelControlTest, PushDeliveredFromInsideAddHandlerIsApplied) {
    orvel_test::CRecordingListener listener;
    CFakeHost::Get().SetAddHandlerHook([&](const std::string& type) {
        if (type != kPush) {
            return;
        }
        // A failed ASSERT leaves only this lambda, not the test, and compiles because the lambda
        // returns void.
        ASSERT_NE(nullptr, Registry::GetInstance());
        Registry::GetInstance()->AddMsgHandler(&listener);
        CFakeHost::Get().Deliver(kPush, R"({"client_conf":{"mode":"early"}})");
    });

    ASSERT_TRUE(m_pControl->Init("orvel-host"));
    std::string value;
    // The switch was stored while Init was still running, so Init must not clear the store after
    // adding its handlers.
    EXPECT_TRUE(m_pControl->GetSwitchByKey("mode", value));
    EXPECT_EQ("early", value);
    EXPECT_EQ(1, listener.m_nCalls);
    // The hook refers to the local listener and the host outlives this test, so the hook is taken
    // out before the listener goes away.
    CFakeHost::Get().SetAddHandlerHook(nullptr);
}

}  // namespace
