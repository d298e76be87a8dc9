// Every heap allocation of the module's stop made to fail in turn (see
// allocationFailureSweep.h), the facade destroyed by the host or by a listener inside a run:
// the stop needs none, both handlers come off the transmitter, the registry is released,
// and a new module starts, pushes and stops as it should.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "allocationFailure.h"
#include "allocationFailureSweep.h"
#include "confMsgHandlerMgr.h"
#include "fakeHost.h"
#include "hostContracts.h"
#include "msgTransmit.h"
#include "orvelControl.h"
#include "protocolHandler.h"
#include "singleton.h"

namespace {

using orvel_test::AllocationFailureTest;
using orvel_test::Body;
using orvel_test::CFakeHost;
using orvel_test::CFindings;
using orvel_test::kFromSwitch;
using Registry = CSingleton<CConfMsgHandlerMgr>;

const char kPushType[] = "T_MSG_PUSH_CLIENT_CONF";

// A transmitter that allocates nothing when a handler comes off, so that every allocation
// counted in a stop is the module's own. Like a real one it owns what it is handed and
// deletes it at its removal.
class CSlotTransmit : public IMsgTransmit {
public:
    CSlotTransmit() = default;
    CSlotTransmit(const CSlotTransmit&) = delete;
    CSlotTransmit& operator=(const CSlotTransmit&) = delete;
    ~CSlotTransmit() override { Clear(); }

    bool AddHandler(const std::string& type, IProtocolHandler* pHandler) override {
        for (Slot& slot : m_slots) {
            if (slot.pHandler == nullptr) {
                slot.type = type;
                slot.pHandler = pHandler;
                return true;
            }
        }
        delete pHandler;
        return false;
    }

    bool RemoveHandler(const std::string& type, IProtocolHandler* pHandler) override {
        for (Slot& slot : m_slots) {
            if (slot.pHandler != nullptr && slot.pHandler == pHandler && slot.type == type) {
                slot.pHandler = nullptr;
                ++m_nRemoved;
                delete pHandler;
                break;
            }
        }
        return true;
    }

    bool SendMsg(const std::string&, const std::string&, const std::string&, int, int) override {
        return true;
    }

    IProtocolHandler* Handler(const std::string& type) const {
        for (const Slot& slot : m_slots) {
            if (slot.pHandler != nullptr && slot.type == type) {
                return slot.pHandler;
            }
        }
        return nullptr;
    }

    int Registered() const {
        int n = 0;
        for (const Slot& slot : m_slots) {
            n += slot.pHandler != nullptr ? 1 : 0;
        }
        return n;
    }

    int Removed() const { return m_nRemoved; }

    // Deletes every handler still registered and forgets the removals.
    void Clear() {
        for (Slot& slot : m_slots) {
            delete slot.pHandler;
            slot.pHandler = nullptr;
        }
        m_nRemoved = 0;
    }

private:
    struct Slot {
        std::string type;
        IProtocolHandler* pHandler = nullptr;
    };
    Slot m_slots[4];
    int m_nRemoved = 0;
};

// Where the facade is destroyed.
enum class StopPlace {
    kAlone,         // by the host, with nothing in progress
    kInAPushsRun,   // by a listener, told of a push
    kInADirectRun,  // by a listener, in a run of the host's own OnWork
};

std::string StopPlaceName(const testing::TestParamInfo<StopPlace>& info) {
    switch (info.param) {
        case StopPlace::kAlone:
            return "Alone";
        case StopPlace::kInAPushsRun:
            return "FromAListenerOfAPush";
        case StopPlace::kInADirectRun:
            return "FromAListenerOfADirectRun";
    }
    return "Unknown";
}

// A started module, a live listener, and the stop: only the allocations made inside the
// facade's destruction are counted and made to fail, not the push or the run around it.
// The stop cannot report a failure (it is a destructor), so it must need no allocation:
// each time, both handlers are off the transmitter and the registry is released once the
// run has left; then a new module starts, pushes and stops as it should.
class StopAllocationFailureTest : public AllocationFailureTest,
                                  public testing::WithParamInterface<StopPlace> {
protected:
    void TearDown() override {
        m_pControl.reset();
        CFakeHost::Get().Reset();  // puts the fake's transmitter back
        AllocationFailureTest::TearDown();
    }

    void Prepare() override {
        CFakeHost::Get().Reset();
        m_transmit.Clear();
        CHostContracts::SetTransmit(&m_transmit);
        orvel_test::ResetRegistrySingleton();
        m_pControl = std::make_unique<COrvelControl>();
        m_bStarted = m_pControl->Init("orvel-host");
        Registry::GetInstance()->AddMsgHandler(&m_listener);
        m_listener.m_probe = nullptr;
        Registry::GetInstance()->OnWork();  // the listener live
        m_listener.m_nCalls = 0;
        if (GetParam() != StopPlace::kAlone) {
            m_listener.m_probe = [this] { Stop(); };
        }
    }

    void Deliver() override {
        switch (GetParam()) {
            case StopPlace::kAlone:
                Stop();
                break;
            case StopPlace::kInAPushsRun: {
                const orvel_test::CAllocationCounting uncounted(false);
                m_transmit.Handler(kPushType)->handler(m_strPush);
                break;
            }
            case StopPlace::kInADirectRun: {
                const orvel_test::CAllocationCounting uncounted(false);
                Registry::GetInstance()->OnWork();
                break;
            }
        }
    }

    std::string Check(bool bThrown) override {
        CFindings findings;
        findings.Expect(m_bStarted, "the module did not start");
        findings.Expect(!bThrown, "std::bad_alloc left the stop's caller");
        findings.Expect(m_pControl == nullptr, "the module was not stopped");
        findings.Expect(m_transmit.Registered() == 0 && m_transmit.Removed() == 2,
                        std::to_string(m_transmit.Registered()) + " handlers still registered, " +
                            std::to_string(m_transmit.Removed()) + " removed");
        findings.Expect(Registry::GetInstance() == nullptr && Registry::m_nRef == 0,
                        "the registry was not released");
        if (GetParam() != StopPlace::kAlone) {
            findings.Expect(
                m_listener.m_nCalls == 1,
                "the listener was called " + std::to_string(m_listener.m_nCalls) + " times");
        }
        return findings.Text();
    }

    std::string Follow() override {
        CFindings findings;
        m_listener.m_probe = nullptr;
        m_listener.m_nCalls = 0;
        m_pControl = std::make_unique<COrvelControl>();
        findings.Expect(m_pControl->Init("orvel-host"), "the next start failed");
        Registry::GetInstance()->AddMsgHandler(&m_listener);
        IProtocolHandler* const pHandler = m_transmit.Handler(kPushType);
        if (pHandler == nullptr) {
            return "the next start registered no push handler\n";
        }
        pHandler->handler(Body("after", "0"));
        std::string from;
        m_pControl->GetSwitchByKey(kFromSwitch, from);
        findings.Expect(from == "after" && m_listener.m_nCalls == 1,
                        "the next start's push did not do all it should");
        m_pControl.reset();
        findings.Expect(Registry::GetInstance() == nullptr && Registry::m_nRef == 0,
                        "the next stop did not release the registry");
        return findings.Text();
    }

    // The facade destroyed, its allocations counted whatever counts around it.
    void Stop() {
        const orvel_test::CAllocationCounting counted(true);
        m_pControl.reset();
    }

    CSlotTransmit m_transmit;
    std::unique_ptr<COrvelControl> m_pControl;
    bool m_bStarted = false;
    const std::string m_strPush = Body("push", "1");
};

TEST_P(StopAllocationFailureTest, EveryFailurePointStopsCleanly) {
    EveryFailurePoint(0, 0);
    EXPECT_EQ(0, m_nPoints) << "the stop allocates";
}

INSTANTIATE_TEST_SUITE_P(Places, StopAllocationFailureTest,
                         testing::Values(StopPlace::kAlone, StopPlace::kInAPushsRun,
                                         StopPlace::kInADirectRun),
                         StopPlaceName);

}  // namespace
