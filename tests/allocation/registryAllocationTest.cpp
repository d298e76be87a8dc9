// Every heap allocation of each step of the listener registry made to fail in turn (see
// allocationFailureSweep.h): a filing, a withdrawal of a live and of a pending listener, a
// run, and a push, plain or with its host filing and withdrawing listeners inside it. The
// registry's tables must agree with what its callers were told, no listener is called after
// its withdrawal, and the pushes that follow reach every filed listener.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "allocationFailureSweep.h"
#include "confMsgHandler.h"
#include "confMsgHandlerMgr.h"
#include "control/orvelControlPrivate.h"
#include "fakeHost.h"
#include "peers/confMsgHandlerMgrPeer.h"
#include "protocol/pushClientConfProHandler.h"
#include "singleton.h"

namespace {

using orvel_test::AllocationFailureTest;
using orvel_test::Body;
using orvel_test::CFakeHost;
using orvel_test::CFindings;
using orvel_test::kFromSwitch;
using ConfMap = std::map<std::string, std::string>;
using Registry = CSingleton<CConfMsgHandlerMgr>;

// Counts its calls and keeps the "from" switch of the store it saw. Allocates nothing when
// called (the values are short strings), so that every failure point of a run is the
// module's. A call after its RemoveMsgHandler returned is marked.
class CProbeListener : public IConfMsgHandler {
public:
    bool OnConfMsg() override {
        ++m_nCalls;
        m_bCalledWithdrawn = m_bCalledWithdrawn || m_bWithdrawn;
        if (!m_pOwner->GetSwitchByKey(kFromSwitch, m_strSeen)) {
            m_strSeen.clear();
        }
        return true;
    }

    COrvelControlPrivate* m_pOwner = nullptr;
    int m_nCalls = 0;
    std::string m_strSeen;
    bool m_bWithdrawn = false;  // its RemoveMsgHandler returned
    bool m_bCalledWithdrawn = false;
};

// What the registry's callers were told about one listener.
enum class Filing {
    kNone,       // never filed, or its AddMsgHandler threw: it has no id
    kFiled,      // AddMsgHandler returned its id
    kWithdrawn,  // RemoveMsgHandler returned
    kEither,     // RemoveMsgHandler threw: it may stay filed or be withdrawn, never half
};

// The registry step whose allocations are made to fail.
enum class RegistryStep {
    kAdd,               // a new listener filed
    kRemoveLive,        // a live listener withdrawn
    kRemovePending,     // a pending listener withdrawn
    kOnWork,            // a run: merge, erasure, notification
    kPush,              // a push and its run
    kPushFilingInside,  // a push whose host files one listener and withdraws another
};

std::string StepName(const testing::TestParamInfo<RegistryStep>& info) {
    switch (info.param) {
        case RegistryStep::kAdd:
            return "AddMsgHandler";
        case RegistryStep::kRemoveLive:
            return "RemoveMsgHandlerOfALiveListener";
        case RegistryStep::kRemovePending:
            return "RemoveMsgHandlerOfAPendingListener";
        case RegistryStep::kOnWork:
            return "OnWork";
        case RegistryStep::kPush:
            return "Push";
        case RegistryStep::kPushFilingInside:
            return "PushWhoseHostFilesAndWithdraws";
    }
    return "Unknown";
}

// Before every step the registry holds listeners in each state an id can be in:
//   A live, B live and withdrawn, C live, D pending, E pending and withdrawn;
// F is filed by the step kAdd, G by the host inside the push of kPushFilingInside (which
// withdraws C there), H by the deliveries that follow. The store says "from":"prior".
class RegistryAllocationFailureTest : public AllocationFailureTest,
                                      public testing::WithParamInterface<RegistryStep> {
protected:
    enum { kA, kB, kC, kD, kE, kF, kG, kH, kCount };

    void SetUp() override {
        AllocationFailureTest::SetUp();
        for (CProbeListener& listener : m_listeners) {
            listener.m_pOwner = &m_owner;
        }
    }

    void Prepare() override {
        CFakeHost& host = CFakeHost::Get();
        host.Reset();
        orvel_test::ResetRegistrySingleton();
        Registry::NewInstance();
        ConfMap prior = {{kFromSwitch, "prior"}, {"https_enable", "0"}};
        m_owner.SetMapConf(prior);
        for (int i = 0; i < kCount; ++i) {
            m_listeners[i].m_nCalls = 0;
            m_listeners[i].m_strSeen.clear();
            m_listeners[i].m_bWithdrawn = false;
            m_listeners[i].m_bCalledWithdrawn = false;
            m_ids[i] = 0;
            m_filing[i] = Filing::kNone;
        }
        File(kA);
        File(kB);
        File(kC);
        Registry::GetInstance()->OnWork();
        Withdraw(kB);
        File(kD);
        File(kE);
        Withdraw(kE);
        for (CProbeListener& listener : m_listeners) {
            listener.m_nCalls = 0;
        }
        m_bHttpsReturned = false;
        host.SetHttpsHook([this](bool) { m_bHttpsReturned = true; });
        if (GetParam() == RegistryStep::kPushFilingInside) {
            // From inside the host's online-configuration call, on the pushing thread,
            // before any run.
            host.SetOnlineConfHook([this](const ConfMap&) {
                File(kG);
                Withdraw(kC);
            });
        }
    }

    void Deliver() override {
        switch (GetParam()) {
            case RegistryStep::kAdd:
                File(kF);
                break;
            case RegistryStep::kRemoveLive:
                Withdraw(kA);
                break;
            case RegistryStep::kRemovePending:
                Withdraw(kD);
                break;
            case RegistryStep::kOnWork:
                Registry::GetInstance()->OnWork();
                break;
            case RegistryStep::kPush:
            case RegistryStep::kPushFilingInside:
                m_handler.handler(m_strPush);
                break;
        }
    }

    std::string Check(bool bThrown) override {
        CFindings findings;
        CheckTables(false, findings);
        CheckNoWithdrawnCalled(findings);
        switch (GetParam()) {
            case RegistryStep::kAdd:
            case RegistryStep::kRemoveLive:
            case RegistryStep::kRemovePending:
                for (int i = 0; i < kCount; ++i) {
                    findings.Expect(m_listeners[i].m_nCalls == 0,
                                    Name(i) + " was called without a run");
                }
                break;
            case RegistryStep::kOnWork:
                CheckTold(bThrown ? kAtMostOnce : kOnce, "prior", findings);
                break;
            case RegistryStep::kPush:
            case RegistryStep::kPushFilingInside:
                CheckPush(bThrown, findings);
                break;
        }
        return findings.Text();
    }

    // A push, a withdrawal of every listener whose RemoveMsgHandler threw (its owner tries
    // again), a filing and a push: every filed listener hears both pushes, no withdrawn
    // one hears any, and each run leaves the tables as the callers were told.
    std::string Follow() override {
        CFindings findings;
        CFakeHost::Get().Reset();  // no hooks
        for (int i = 0; i < kCount; ++i) {
            if (m_filing[i] == Filing::kEither) {
                m_filing[i] = Resolve(i);
                m_listeners[i].m_bWithdrawn = m_filing[i] != Filing::kFiled;
                m_bRetry[i] = true;
            } else {
                m_bRetry[i] = false;
            }
        }
        FollowingPush("follow", findings);
        for (int i = 0; i < kCount; ++i) {
            if (m_bRetry[i]) {
                Withdraw(i);
            }
        }
        File(kH);
        FollowingPush("again", findings);
        return findings.Text();
    }

private:
    enum Times { kOnce, kAtMostOnce, kNever };

    static std::string Name(int i) { return std::string(1, static_cast<char>('A' + i)); }

    void File(int i) {
        m_filing[i] = Filing::kNone;
        m_ids[i] = Registry::GetInstance()->AddMsgHandler(&m_listeners[i]);
        m_filing[i] = Filing::kFiled;
    }

    void Withdraw(int i) {
        m_filing[i] = Filing::kEither;
        Registry::GetInstance()->RemoveMsgHandler(m_ids[i]);
        m_filing[i] = Filing::kWithdrawn;
        m_listeners[i].m_bWithdrawn = true;
    }

    // Where listener i stands: filed (a live entry, or a pending one not queued for
    // erasure), withdrawn (no entry that a run would call or file), or neither.
    Filing Standing(int i, const RegistryTables& tables) const {
        const unsigned long id = m_ids[i];
        const auto live = tables.live.find(id);
        const auto pending = tables.pending.find(id);
        const bool bQueued = tables.freed.count(id) != 0;
        const bool bLive = live != tables.live.end() && live->second == &m_listeners[i];
        const bool bPending = pending != tables.pending.end() && pending->second == &m_listeners[i];
        if ((bLive || bPending) && !bQueued) {
            return Filing::kFiled;
        }
        const bool bBlank = live != tables.live.end() && live->second == nullptr;
        if (!bLive && (bQueued || (!bBlank && !bPending))) {
            return Filing::kWithdrawn;
        }
        return Filing::kEither;  // half: neither filed nor withdrawn
    }

    Filing Resolve(int i) const { return Standing(i, Tables()); }

    static RegistryTables Tables() {
        return CConfMsgHandlerMgrPeer::Tables(*Registry::GetInstance());
    }

    static std::string Printed(const RegistryTables& tables) {
        std::ostringstream os;
        PrintTo(tables, &os);
        return os.str();
    }

    // The tables agree with what the callers were told; after a run, nothing is left
    // pending or queued and the live table holds exactly the filed listeners.
    void CheckTables(bool bAfterRun, CFindings& findings) {
        CFindings found;
        const RegistryTables tables = Tables();
        for (const auto& entry : tables.pending) {
            found.Expect(tables.live.count(entry.first) == 0,
                         "id " + std::to_string(entry.first) + " stands in both tables");
        }
        for (const auto& entry : tables.live) {
            found.Expect(
                entry.second != nullptr || tables.freed.count(entry.first) != 0,
                "live id " + std::to_string(entry.first) + " is blank but not queued for erasure");
        }
        std::map<unsigned long, IConfMsgHandler*> filed;
        for (int i = 0; i < kCount; ++i) {
            if (m_filing[i] == Filing::kNone) {
                bool bAnywhere = false;
                for (const auto* table : {&tables.live, &tables.pending}) {
                    for (const auto& entry : *table) {
                        bAnywhere = bAnywhere || entry.second == &m_listeners[i];
                    }
                }
                found.Expect(!bAnywhere, Name(i) + " has no id, yet stands in a table");
                continue;
            }
            const Filing standing = Standing(i, tables);
            const std::string where = Name(i) + " (id " + std::to_string(m_ids[i]) + ")";
            found.Expect(standing != Filing::kEither, where + " is half withdrawn");
            if (m_filing[i] != Filing::kEither) {
                found.Expect(standing == Filing::kEither || standing == m_filing[i],
                             where + (m_filing[i] == Filing::kFiled ? " was filed, yet is not"
                                                                    : " was withdrawn, yet is "
                                                                      "still filed"));
            }
            if (standing == Filing::kFiled) {
                filed[m_ids[i]] = &m_listeners[i];
            }
        }
        if (bAfterRun) {
            found.Expect(tables.pending.empty() && tables.freed.empty() && tables.live == filed,
                         "after a run the tables hold more than the filed listeners");
            found.Expect(CConfMsgHandlerMgrPeer::LiveIdsInStep(*Registry::GetInstance()),
                         "after a run the ids that filing checks are not the live ones");
        }
        if (!found.Empty()) {
            findings.Expect(false, found.Text() + "  tables: " + Printed(tables));
        }
    }

    void CheckNoWithdrawnCalled(CFindings& findings) const {
        for (int i = 0; i < kCount; ++i) {
            findings.Expect(!m_listeners[i].m_bCalledWithdrawn,
                            Name(i) + " was called after its RemoveMsgHandler returned");
        }
    }

    // Every filed listener heard of the store "from":from (once, or at most once when the
    // run failed) and no other listener was called; or nobody was called.
    void CheckTold(Times times, const std::string& from, CFindings& findings) const {
        for (int i = 0; i < kCount; ++i) {
            const CProbeListener& listener = m_listeners[i];
            const std::string calls = std::to_string(listener.m_nCalls) + " calls";
            if (times == kNever) {
                findings.Expect(listener.m_nCalls == 0, Name(i) + " was told: " + calls);
            } else if (m_filing[i] == Filing::kEither) {
                findings.Expect(listener.m_nCalls <= 1, Name(i) + ": " + calls);
            } else if (m_filing[i] != Filing::kFiled) {
                findings.Expect(listener.m_nCalls == 0, Name(i) + " is not filed, yet " + calls);
            } else if (times == kOnce) {
                findings.Expect(listener.m_nCalls == 1, Name(i) + " is filed, yet " + calls);
            } else {
                findings.Expect(listener.m_nCalls <= 1, Name(i) + ": " + calls);
            }
            findings.Expect(listener.m_nCalls == 0 || listener.m_strSeen == from,
                            Name(i) + " saw \"" + listener.m_strSeen + "\", not \"" + from + "\"");
        }
    }

    void CheckPush(bool bThrown, CFindings& findings) {
        const CFakeHost& host = CFakeHost::Get();
        const ConfMap pushed = {{kFromSwitch, "push"}, {"https_enable", "1"}};
        std::string from;
        m_owner.GetSwitchByKey(kFromSwitch, from);
        if (!bThrown) {
            findings.Expect(host.OnlineConfs() == std::vector<ConfMap>{pushed} && from == "push" &&
                                host.HttpsCalls() == std::vector<bool>{true},
                            "completed normally, but did not apply all its effects");
            CheckTold(kOnce, "push", findings);
        } else if (from != "push") {
            // Failed before its store was in place: nothing after that, nobody told. Before
            // the host's copy the push was still being read.
            findings.Expect(host.HttpsCalls().empty(), "HTTPS switched without the store");
            CheckTold(kNever, "none", findings);
            findings.Expect(from == "prior", "the store holds \"" + from + "\"");
        } else if (!m_bHttpsReturned) {
            // A host call of the push failed after its store was in place: the listeners
            // are still told.
            CheckTold(kOnce, "push", findings);
        } else {
            CheckTold(kAtMostOnce, "push", findings);  // the run itself failed
        }
    }

    void FollowingPush(const char* from, CFindings& findings) {
        for (CProbeListener& listener : m_listeners) {
            listener.m_nCalls = 0;
        }
        try {
            m_handler.handler(Body(from, "0"));
        } catch (...) {
            findings.Expect(false, std::string("the push \"") + from + "\" threw");
            return;
        }
        CheckTables(true, findings);
        CheckNoWithdrawnCalled(findings);
        CheckTold(kOnce, from, findings);
    }

    COrvelControlPrivate m_owner;
    CPushClientConfProHandler m_handler{&m_owner};
    const std::string m_strPush = Body("push", "1");
    CProbeListener m_listeners[kCount];
    unsigned long m_ids[kCount] = {};
    Filing m_filing[kCount] = {};
    bool m_bRetry[kCount] = {};
    bool m_bHttpsReturned = false;  // the host's SetHttpsEnable returned
};

TEST_P(RegistryAllocationFailureTest, EveryFailurePointKeepsTheRegistryConsistent) {
    const bool bPush =
        GetParam() == RegistryStep::kPush || GetParam() == RegistryStep::kPushFilingInside;
    // A filing and a withdrawal take a table node each, a run one per pending listener; a
    // push's body, its map and the host's copy take more. RapidJSON's blocks come from
    // malloc.
    EveryFailurePoint(bPush ? 8 : 1, bPush ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, RegistryAllocationFailureTest,
                         testing::Values(RegistryStep::kAdd, RegistryStep::kRemoveLive,
                                         RegistryStep::kRemovePending, RegistryStep::kOnWork,
                                         RegistryStep::kPush, RegistryStep::kPushFilingInside),
                         StepName);

}  // namespace
