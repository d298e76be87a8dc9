// Every heap allocation of a delivery (or of the module's stop) made to fail in turn.
//
// For each failure point the delivery runs in a child process of its own, so that a crash
// shows as that point's result. The child makes the nth allocation of the delivery fail;
// the delivery must then either complete normally or end with std::bad_alloc, and leave
// the module in a state it may be in: what a fixture checks after the failure (a push
// that ended before the host heard of it applied nothing; the listener registry's tables
// agree with what its callers were told). Then the deliveries that follow, without
// failure, must do all they should: the module stays usable. The child tells the parent
// what it found wrong through a pipe. The sweep goes on until a child no longer reaches
// its failure point, which must be exactly one past the allocations counted for a delivery
// in this process.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "allocationFailure.h"
#include "confMsgHandlerMgr.h"
#include "control/orvelControlPrivate.h"
#include "controlTestSupport.h"
#include "fakeHost.h"
#include "hostContracts.h"
#include "msgTransmit.h"
#include "orvelControl.h"
#include "peers/confMsgHandlerMgrPeer.h"
#include "protocol/machineInfoProHandler.h"
#include "protocol/pushClientConfProHandler.h"

namespace {

using orvel_test::CFakeHost;
using ConfMap = std::map<std::string, std::string>;
using Registry = CSingleton<CConfMsgHandlerMgr>;

// How a child's delivery at one failure point ended: its exit status. Any other status (a
// signal, a sanitizer's report) is a failure as well.
enum Outcome : int {
    kNotReached = 40,  // the delivery needed fewer allocations; it did all it should
    kThrown,           // std::bad_alloc left the delivery; the module works afterwards
    kAbsorbed,         // it completed normally and did all it should; so did the next ones
    kWrongState,       // the state it left is wrong (the child's text says how)
    kWrongAfter,       // the deliveries after it, without failure, went wrong
    kOtherException,   // an exception other than std::bad_alloc left it
};

std::string Describe(int status) {
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status));
    }
    switch (WEXITSTATUS(status)) {
        case kNotReached:
            return "the failure point was not reached";
        case kThrown:
            return "std::bad_alloc";
        case kAbsorbed:
            return "completed normally";
        case kWrongState:
            return "wrong state afterwards";
        case kWrongAfter:
            return "the deliveries after it went wrong";
        case kOtherException:
            return "an exception other than std::bad_alloc";
        default:
            return "exit status " + std::to_string(WEXITSTATUS(status));
    }
}

// What a check found wrong, one finding per line; empty when nothing.
class CFindings {
public:
    void Expect(bool bHolds, const std::string& what) {
        if (!bHolds) {
            m_text += what + "\n";
        }
    }
    bool Empty() const { return m_text.empty(); }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Runs one delivery per failure point of a delivery, each in a child process.
//
// A derived fixture says what its delivery is, how it is set up and what it must do;
// EveryFailurePoint counts the allocations of one delivery, then makes each of them fail in
// turn, and fails the test for every point whose child did not end as it must.
class AllocationFailureTest : public testing::Test {
protected:
    void SetUp() override {
        if (!orvel_test::AllocationFailureAvailable()) {
            GTEST_SKIP() << "this build's sanitizer offers no allocator to wrap";
        }
        CFakeHost::Get().Reset();
        orvel_test::ResetRegistrySingleton();
        Registry::NewInstance()->AddMsgHandler(&m_listener);
    }
    void TearDown() override { orvel_test::ResetRegistrySingleton(); }

    // The state before the delivery under test.
    virtual void Prepare() = 0;
    // The delivery under test.
    virtual void Deliver() = 0;
    // What is wrong with the state the delivery left, the failure disarmed; bThrown when
    // std::bad_alloc left it. Without a failure it must have done all it should.
    virtual std::string Check(bool bThrown) = 0;
    // The deliveries that follow, without failure, and what went wrong in them.
    virtual std::string Follow() = 0;

    // REQUIRES: a delivery takes at least nMinimum allocations (nMinimumOfMalloc when
    // operator new does not fail); a smaller count means the wrappers see nothing.
    void EveryFailurePoint(long nMinimum, long nMinimumOfMalloc);

    orvel_test::CRecordingListener m_listener;
    long m_nPoints = -1;  // the allocations EveryFailurePoint counted for one delivery

private:
    // One delivery with the nth allocation failing, then the following ones; what went
    // wrong goes to detail.
    int Attempt(long n, std::string& detail);
};

int AllocationFailureTest::Attempt(long n, std::string& detail) {
    Prepare();
    orvel_test::ArmAllocationFailure(n);
    bool bThrown = false;
    try {
        Deliver();
    } catch (const std::bad_alloc&) {
        bThrown = true;
    } catch (...) {
        orvel_test::DisarmAllocationFailure();
        return kOtherException;
    }
    const bool bFailed = orvel_test::AllocationFailureHappened();
    orvel_test::DisarmAllocationFailure();
    detail = Check(bThrown);
    if (!bFailed) {
        return !bThrown && detail.empty() ? kNotReached : kWrongState;
    }
    if (!detail.empty()) {
        return kWrongState;
    }
    detail = Follow();
    if (!detail.empty()) {
        return kWrongAfter;
    }
    return bThrown ? kThrown : kAbsorbed;
}

void AllocationFailureTest::EveryFailurePoint(long nMinimum, long nMinimumOfMalloc) {
    // Once to settle what the first delivery sets up, once to count.
    Prepare();
    Deliver();
    Prepare();
    orvel_test::ArmAllocationFailure(0);
    Deliver();
    const long nPoints = orvel_test::DisarmAllocationFailure();
    m_nPoints = nPoints;
    ASSERT_EQ("", Check(false));
    ASSERT_GE(nPoints, orvel_test::AllocationFailureCoversNew() ? nMinimum : nMinimumOfMalloc);

    long nThrown = 0;
    long nAbsorbed = 0;
    long nWrong = 0;
    std::string firstWrong;  // the first few, with what their children found
    for (long n = 1; n <= nPoints + 1; ++n) {
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        const pid_t pid = fork();
        ASSERT_NE(-1, pid);
        if (pid == 0) {
            close(fds[0]);
            std::string detail;
            const int outcome = Attempt(n, detail);
            for (size_t done = 0; done < detail.size();) {
                const ssize_t written = write(fds[1], detail.data() + done, detail.size() - done);
                if (written <= 0) {
                    break;
                }
                done += static_cast<size_t>(written);
            }
            _exit(outcome);  // no exit handlers: the child only reports
        }
        close(fds[1]);
        std::string detail;
        char buffer[512];
        for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) {
            detail.append(buffer, static_cast<size_t>(got));
        }
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        // One past the count, the child must no longer reach its failure point.
        const int outcome = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (n > nPoints ? outcome == kNotReached : outcome == kThrown || outcome == kAbsorbed) {
            nThrown += outcome == kThrown ? 1 : 0;
            nAbsorbed += outcome == kAbsorbed ? 1 : 0;
            continue;
        }
        if (++nWrong <= 5) {
            firstWrong += "allocation " + std::to_string(n) + " of " + std::to_string(nPoints) +
                          ": " + Describe(status) + "\n" + detail;
        }
    }
    EXPECT_EQ(0, nWrong) << firstWrong;
    RecordProperty("failure_points", static_cast<int>(nPoints));
    RecordProperty("thrown", static_cast<int>(nThrown));
    RecordProperty("absorbed", static_cast<int>(nAbsorbed));
}

// ---- pushed configuration ----

// What the store holds before every push.
const ConfMap kPriorStore = {{"keep", "old"}, {"https_enable", "0"}};

// 200 string switches, "https_enable" among them, and members that are passed over.
std::string LargePush(ConfMap& conf) {
    std::string body = R"({"client_conf":{"n":1,"o":{"x":"y"},"a":[],)";
    for (int i = 0; i < 199; ++i) {
        const std::string suffix = std::to_string(1000 + i).substr(1);
        const std::string name = "switch_" + suffix;
        const std::string value = "value_" + suffix;
        body += "\"" + name + "\":\"" + value + "\",";
        conf[name] = value;
    }
    body += R"("https_enable":"1"},"other":[1,2,3]})";
    conf["https_enable"] = "1";
    return body;
}

const char kFollowingPush[] = R"({"client_conf":{"after":"yes","https_enable":"0"}})";
const ConfMap kFollowingConf = {{"after", "yes"}, {"https_enable", "0"}};

class PushAllocationFailureTest : public AllocationFailureTest {
protected:
    void SetUp() override {
        AllocationFailureTest::SetUp();
        m_strBody = LargePush(m_conf);
        for (const ConfMap& map : {kPriorStore, kFollowingConf, m_conf}) {
            for (const auto& entry : map) {
                m_vecProbe.push_back(entry.first);
            }
        }
    }

    // The prior store, nothing recorded, nobody notified.
    void Prepare() override {
        ConfMap prior = kPriorStore;
        m_owner.SetMapConf(prior);
        CFakeHost::Get().Reset();
        m_bHttpsReturned = false;
        CFakeHost::Get().SetHttpsHook([this](bool) { m_bHttpsReturned = true; });
        m_listener.m_nCalls = 0;
    }

    // The bodies are made before the allocations are counted.
    void Deliver() override { m_handler.handler(m_strBody); }

    std::string Check(bool bThrown) override {
        CFindings findings;
        const CFakeHost& host = CFakeHost::Get();
        if (!bThrown) {
            findings.Expect(DidAll(m_conf, true), "completed normally, but incompletely");
        } else if (host.OnlineConfs().empty()) {
            // The host's online-configuration call comes first: before it, the push was
            // still being read.
            findings.Expect(
                Store() == kPriorStore && host.HttpsCalls().empty() && m_listener.m_nCalls == 0,
                "failed before the host's online-configuration call, yet applied something");
        } else if (Store() == m_conf && !m_bHttpsReturned) {
            // The store was in place when a host call of the push failed: the listeners
            // are still told, after the effects.
            findings.Expect(m_listener.m_nCalls == 1,
                            "the store was in place, yet the listener was called " +
                                std::to_string(m_listener.m_nCalls) + " times");
        } else {
            findings.Expect(m_listener.m_nCalls <= 1, "the listener was called twice");
        }
        return findings.Text();
    }

    std::string Follow() override {
        Prepare();
        try {
            m_handler.handler(m_strFollowing);
        } catch (...) {
            return "the next push threw\n";
        }
        return DidAll(kFollowingConf, false) ? "" : "the next push did not do all it should\n";
    }

    // The host's copy, the store, the HTTPS switch and the listener: all from the push.
    bool DidAll(const ConfMap& conf, bool bHttps) {
        const CFakeHost& host = CFakeHost::Get();
        return host.OnlineConfs() == std::vector<ConfMap>{conf} && Store() == conf &&
               host.HttpsCalls() == std::vector<bool>{bHttps} && m_listener.m_nCalls == 1;
    }

    ConfMap Store() { return orvel_test::StoredSwitches(m_owner, m_vecProbe); }

    COrvelControlPrivate m_owner;
    CPushClientConfProHandler m_handler{&m_owner};
    std::string m_strBody;
    const std::string m_strFollowing = kFollowingPush;
    ConfMap m_conf;
    std::vector<std::string> m_vecProbe;
    bool m_bHttpsReturned = false;  // the host's SetHttpsEnable returned
};

TEST_F(PushAllocationFailureTest, EveryFailurePointLeavesTheModuleUsable) {
    // A map of 200 switches takes 200 blocks; the body's pool and the two parse stacks take
    // one each.
    EveryFailurePoint(200, 3);
}

// ---- the listener registry ----

// The switch by which a listener tells which push it saw.
const std::string kFromSwitch = "from";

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

std::string Body(const char* from, const char* https) {
    return std::string(R"({"client_conf":{"from":")") + from + R"(","https_enable":")" + https +
           R"("}})";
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

// ---- the module's stop ----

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

// ---- machine-information request ----

const char kRequest[] = R"({"cmd_idx":"42","traceId":"trace-1","other":[1,{"a":"b"}]})";
const char kFollowingRequest[] = R"({"cmd_idx":"43","traceId":"trace-2"})";

class MachineInfoAllocationFailureTest : public AllocationFailureTest {
protected:
    // A host with addresses and a sandbox, nothing recorded.
    void Prepare() override {
        CFakeHost& host = CFakeHost::Get();
        host.Reset();
        host.SetMachineName("a-machine-name-longer-than-a-short-string");
        host.SetIpList({"192.168.10.20", "10.0.0.1", "fe80::1234:5678:9abc:def0"});
        host.SetSandboxFile(true, true, "sandbox-0123456789abcdef\n");
    }

    // The bodies are made before the allocations are counted.
    void Deliver() override { m_handler.handler(m_strRequest); }

    // A failed request sends and logs nothing: the reply is the host's only news of it.
    std::string Check(bool bThrown) override {
        if (!bThrown) {
            return DidAll("42", "trace-1") ? "" : "completed normally, but incompletely\n";
        }
        return CFakeHost::Get().Sent().empty() && CFakeHost::Get().Logs().empty()
                   ? ""
                   : "failed, yet sent or logged something\n";
    }

    std::string Follow() override {
        Prepare();
        try {
            m_handler.handler(m_strFollowing);
        } catch (...) {
            return "the next request threw\n";
        }
        return DidAll("43", "trace-2") ? "" : "the next request did not do all it should\n";
    }

    // The one reply, whole, with the request's command index and trace id; no log line.
    bool DidAll(const std::string& cmdIdx, const std::string& traceId) {
        const CFakeHost& host = CFakeHost::Get();
        const std::vector<orvel_test::SentMessage> sent = host.Sent();
        const std::string head = R"({"cmd_idx":")" + cmdIdx + "\",";
        const std::string tail = R"("micro_vm_sandbox_id":"sandbox-0123456789abcdef"})";
        return host.Logs().empty() && sent.size() == 1 &&
               sent[0].type == "T_MSG_MACHINE_INFO_RSP" && sent[0].traceId == traceId &&
               sent[0].body.compare(0, head.size(), head) == 0 &&
               sent[0].body.size() > tail.size() &&
               sent[0].body.compare(sent[0].body.size() - tail.size(), tail.size(), tail) == 0;
    }

    CMachineInfoProHandler m_handler;
    const std::string m_strRequest = kRequest;
    const std::string m_strFollowing = kFollowingRequest;
};

TEST_F(MachineInfoAllocationFailureTest, EveryFailurePointLeavesTheModuleUsable) {
    // The reply's strings take heap blocks; the writer's level stack takes one.
    EveryFailurePoint(5, 1);
}

}  // namespace
