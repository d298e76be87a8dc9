// The module under load from many host threads at once: readers of switches, pushers of
// client configuration, a thread that runs OnWork itself, and threads that file and
// withdraw listeners, whose OnConfMsg() reads switches, files and withdraws listeners of
// its own and, once in its life, pushes through the push handler or asks for one more
// pass. Bounded in iterations and in time; the checks are counted on the worker threads
// and asserted at the end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "confMsgHandlerMgr.h"
#include "fakeHost.h"
#include "orvelControl.h"
#include "peers/confMsgHandlerMgrPeer.h"

namespace {

constexpr int kReaders = 3;
constexpr int kPushers = 2;
constexpr int kFilers = 2;
constexpr int kRunners = 1;
constexpr int kReadsPerReader = 4000;
constexpr int kPushesPerPusher = 300;
constexpr int kFilingsPerFiler = 500;
constexpr int kRunsPerRunner = 300;
constexpr auto kTimeBudget = std::chrono::seconds(2);
// Listeners a filer keeps filed at once; the oldest is withdrawn when one more is filed.
constexpr size_t kFiledPerFiler = 4;

// Every push writes these switches, all holding its generation number.
constexpr int kKeys = 8;
// and one of these, chosen by the generation, so that a store mixing two pushes would
// show switches of both.
constexpr unsigned kExtraKinds = 4;

std::string KeyName(int i) { return "k" + std::to_string(i); }
std::string ExtraName(uint64_t gen) { return "extra_" + std::to_string(gen % kExtraKinds); }

// The body of push gen: a whole, self-describing store. "https_enable" follows the
// generation too, so every push also drives the HTTPS switch and its log line; a number
// member is passed over by the handler.
std::string PushBody(uint64_t gen) {
    const std::string value = "\"" + std::to_string(gen) + "\"";
    std::string body = "{\"client_conf\":{\"gen\":" + value;
    for (int i = 0; i < kKeys; ++i) {
        body += ",\"" + KeyName(i) + "\":" + value;
    }
    body += ",\"" + ExtraName(gen) + "\":" + value;
    body += ",\"https_enable\":\"" + std::to_string(gen % 2) + "\"";
    body += ",\"ignored\":7}}";
    return body;
}

enum class StoreRead { kWhole, kChanged, kTorn };

void PrintTo(StoreRead read, std::ostream* os) {
    *os << (read == StoreRead::kWhole ? "whole" : read == StoreRead::kChanged ? "changed" : "torn");
}

uint64_t ParseGen(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 10); }

class CStressState;

// Counts its notifications.
class CCountingListener : public IConfMsgHandler {
public:
    bool OnConfMsg() override {
        ++m_nCalls;
        return true;
    }
    std::atomic<int> m_nCalls{0};
};

// A listener of the stress test. A root is filed by a filer thread; at every other call it
// files a leaf, and at the calls between it withdraws the leaf it filed last. At its
// third call it delivers a push through the push handler, at its fifth it calls OnWork:
// each folds into the run in progress as one more pass. Only once in a root's life, so
// that the extra passes stay bounded: a root asking at every few calls would, with
// enough roots live, ask in every pass and keep the run going for ever. A leaf withdraws
// itself at its second call. Each records its withdrawal once RemoveMsgHandler has
// returned, and any call after that counts as a fault.
class CProbe : public IConfMsgHandler {
public:
    CProbe(CStressState* pState, bool bRoot) : m_pState(pState), m_bRoot(bRoot) {}

    bool OnConfMsg() override;

    // Written by whoever filed the probe, after AddMsgHandler has returned.
    unsigned long m_nId = 0;
    std::atomic<bool> m_bWithdrawn{false};
    std::atomic<int> m_nCalls{0};

private:
    CStressState* const m_pState;
    const bool m_bRoot;
    CProbe* m_pLeaf = nullptr;  // the leaf this root filed last and has not withdrawn
};

class CStressState {
public:
    explicit CStressState(COrvelControl* pControl)
        : m_pControl(pControl), m_deadline(std::chrono::steady_clock::now() + kTimeBudget) {}

    bool TimeLeft() const { return std::chrono::steady_clock::now() < m_deadline; }

    CConfMsgHandlerMgr* Registry() const { return CSingleton<CConfMsgHandlerMgr>::GetInstance(); }

    // A new probe, owned by the state until the end of the test.
    CProbe* MakeProbe(bool bRoot) {
        std::lock_guard<std::mutex> lock(m_probesMutex);
        m_probes.push_back(std::make_unique<CProbe>(this, bRoot));
        return m_probes.back().get();
    }

    // Files pProbe and records its id.
    void File(CProbe* pProbe) {
        pProbe->m_nId = Registry()->AddMsgHandler(pProbe);
        if (pProbe->m_nId == 0) {
            ++m_nZeroIds;
        }
    }

    // Withdraws pProbe; from the return on it must not be called again.
    void Withdraw(CProbe* pProbe) {
        Registry()->RemoveMsgHandler(pProbe->m_nId);
        pProbe->m_bWithdrawn = true;
    }

    // Reads "gen", every switch of a push and "gen" again. Each push has its own
    // generation, so when both reads of "gen" agree the store was one push's throughout,
    // and every switch read in between must be that push's: present, with its value, and
    // no extra switch of another push beside it.
    StoreRead ReadStore() {
        std::string first;
        std::string last;
        if (!m_pControl->GetSwitchByKey("gen", first)) {
            return StoreRead::kTorn;  // the store is never without "gen" once pushed
        }
        bool bAgrees = true;
        std::string value;
        for (int i = 0; i < kKeys; ++i) {
            bAgrees = m_pControl->GetSwitchByKey(KeyName(i), value) && value == first && bAgrees;
        }
        const uint64_t gen = ParseGen(first);
        for (unsigned kind = 0; kind < kExtraKinds; ++kind) {
            const bool bFound = m_pControl->GetSwitchByKey(ExtraName(kind), value);
            bAgrees = (kind == gen % kExtraKinds ? bFound && value == first : !bFound) && bAgrees;
        }
        bAgrees = m_pControl->GetSwitchByKey("https_enable", value) &&
                  value == std::to_string(gen % 2) && bAgrees;
        bAgrees = !m_pControl->GetSwitchByKey("ignored", value) && bAgrees;
        if (!m_pControl->GetSwitchByKey("gen", last)) {
            return StoreRead::kTorn;
        }
        if (first != last) {
            return StoreRead::kChanged;
        }
        if (gen == 0 || gen > m_nLastGen.load()) {
            return StoreRead::kTorn;  // no push wrote this generation
        }
        return bAgrees ? StoreRead::kWhole : StoreRead::kTorn;
    }

    void Tally(StoreRead read) {
        switch (read) {
            case StoreRead::kWhole:
                ++m_nWholeReads;
                break;
            case StoreRead::kChanged:
                ++m_nChangedReads;
                break;
            case StoreRead::kTorn:
                ++m_nTornReads;
                break;
        }
    }

    void Push() {
        const uint64_t gen = ++m_nLastGen;
        if (!orvel_test::CFakeHost::Get().Deliver("T_MSG_PUSH_CLIENT_CONF", PushBody(gen))) {
            ++m_nLostPushes;
        }
    }

    std::vector<CProbe*> Probes() {
        std::lock_guard<std::mutex> lock(m_probesMutex);
        std::vector<CProbe*> probes;
        for (const auto& probe : m_probes) {
            probes.push_back(probe.get());
        }
        return probes;
    }

    std::atomic<uint64_t> m_nLastGen{0};
    std::atomic<int> m_nWholeReads{0};
    std::atomic<int> m_nChangedReads{0};
    std::atomic<int> m_nTornReads{0};
    std::atomic<int> m_nCalledAfterWithdrawal{0};
    std::atomic<int> m_nZeroIds{0};
    std::atomic<int> m_nRunsRefused{0};
    std::atomic<int> m_nLostPushes{0};

private:
    COrvelControl* const m_pControl;
    const std::chrono::steady_clock::time_point m_deadline;
    std::mutex m_probesMutex;  // never held while calling into the module
    std::vector<std::unique_ptr<CProbe>> m_probes;
};

bool CProbe::OnConfMsg() {
    if (m_bWithdrawn) {
        ++m_pState->m_nCalledAfterWithdrawal;
        return true;
    }
    const int call = ++m_nCalls;
    // The pushing thread's store may already have been replaced by another push: the
    // check is the readers' one.
    m_pState->Tally(m_pState->ReadStore());
    if (!m_bRoot) {
        if (call == 2) {
            m_pState->Withdraw(this);
        }
        return true;
    }
    if (call % 2 == 1) {
        m_pLeaf = m_pState->MakeProbe(false);
        m_pState->File(m_pLeaf);
    } else if (m_pLeaf != nullptr) {
        // The leaf may have withdrawn itself already; a second withdrawal changes nothing.
        m_pState->Withdraw(m_pLeaf);
        m_pLeaf = nullptr;
    }
    // Pushes caused from inside, through the handler (which takes the push lock inside the
    // run) and directly: the run in progress makes one more pass for each.
    if (call == 3) {
        m_pState->Push();
    } else if (call == 5 && !m_pState->Registry()->OnWork()) {
        ++m_pState->m_nRunsRefused;
    }
    return true;
}

class RegistryStressTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvel_test::CFakeHost::Get().Reset();
        orvel_test::ResetRegistrySingleton();
    }
    void TearDown() override {
        CSingleton<COrvelControl>::m_pInstance = nullptr;
        orvel_test::ResetRegistrySingleton();
    }
};

TEST_F(RegistryStressTest, ReadsPushesAndListenersFromManyThreadsKeepTheirInvariants) {
    auto control = std::make_unique<COrvelControl>();
    ASSERT_TRUE(control->Init("orvel-host"));
    ASSERT_NE(nullptr, CSingleton<CConfMsgHandlerMgr>::GetInstance());
    CStressState state(control.get());
    state.Push();  // from here on the store always holds a whole push

    std::vector<std::thread> threads;
    for (int t = 0; t < kReaders; ++t) {
        threads.emplace_back([&state] {
            for (int i = 0; i < kReadsPerReader && state.TimeLeft(); ++i) {
                state.Tally(state.ReadStore());
            }
        });
    }
    for (int t = 0; t < kPushers; ++t) {
        threads.emplace_back([&state] {
            for (int i = 0; i < kPushesPerPusher && state.TimeLeft(); ++i) {
                state.Push();
            }
        });
    }
    for (int t = 0; t < kRunners; ++t) {
        // Direct runs, whose listeners push: the run's lock is held when they take the push
        // lock, as a push's run never holds the push lock when it takes the run's.
        threads.emplace_back([&state] {
            for (int i = 0; i < kRunsPerRunner && state.TimeLeft(); ++i) {
                if (!state.Registry()->OnWork()) {
                    ++state.m_nRunsRefused;
                }
            }
        });
    }
    for (int t = 0; t < kFilers; ++t) {
        threads.emplace_back([&state] {
            std::deque<CProbe*> filed;
            for (int i = 0; i < kFilingsPerFiler && state.TimeLeft(); ++i) {
                CProbe* probe = state.MakeProbe(true);
                state.File(probe);
                filed.push_back(probe);
                if (i % 5 == 0) {
                    // Withdrawn at once: most likely before any run has made it live.
                    state.Withdraw(filed.back());
                    filed.pop_back();
                } else if (filed.size() > kFiledPerFiler) {
                    state.Withdraw(filed.front());
                    filed.pop_front();
                }
            }
            for (CProbe* probe : filed) {
                state.Withdraw(probe);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(0, state.m_nTornReads.load());
    EXPECT_EQ(0, state.m_nCalledAfterWithdrawal.load());
    EXPECT_EQ(0, state.m_nZeroIds.load());
    EXPECT_EQ(0, state.m_nRunsRefused.load());
    EXPECT_TRUE(
        CConfMsgHandlerMgrPeer::LiveIdsInStep(*CSingleton<CConfMsgHandlerMgr>::GetInstance()));
    EXPECT_EQ(0, state.m_nLostPushes.load());

    // Quiet again: the store is the last push's, whole.
    EXPECT_EQ(StoreRead::kWhole, state.ReadStore());
    std::string gen;
    EXPECT_TRUE(control->GetSwitchByKey("gen", gen));
    EXPECT_GE(state.m_nLastGen.load(), ParseGen(gen));

    // Withdraw whatever is still filed; a fresh listener is then the only one called.
    for (CProbe* probe : state.Probes()) {
        if (!probe->m_bWithdrawn) {
            state.Withdraw(probe);
        }
    }
    CProbe* last = state.MakeProbe(false);
    state.File(last);
    state.Push();
    EXPECT_EQ(1, last->m_nCalls.load());
    EXPECT_EQ(0, state.m_nCalledAfterWithdrawal.load());
    EXPECT_EQ(0, state.m_nTornReads.load());

    control.reset();  // stops the module and deletes the registry; the probes go after it
}

// Other modules share the registry by references of their own, taken and released with
// AcquireInstance and ReleaseInstance while another thread stops, starts and pushes to the
// control module: a sharer's registry stays while it holds it, whatever the module does,
// and the last release frees it.
TEST_F(RegistryStressTest, ModulesShareTheRegistryAcrossRestartsOfTheControlModule) {
    constexpr int kSharers = 3;
    constexpr int kSharesPerSharer = 300;
    constexpr int kRestarts = 100;
    const auto deadline = std::chrono::steady_clock::now() + kTimeBudget;
    const auto timeLeft = [deadline] { return std::chrono::steady_clock::now() < deadline; };
    std::atomic<int> nRefused{0};
    std::atomic<int> nMissedCalls{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kSharers; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kSharesPerSharer && timeLeft(); ++i) {
                if (!CConfMsgHandlerMgr::AcquireInstance()) {
                    ++nRefused;
                    continue;
                }
                CConfMsgHandlerMgr* const pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
                CCountingListener listener;
                const unsigned long id = pRegistry->AddMsgHandler(&listener);
                pRegistry->OnWork();  // its own reference keeps the registry for the run
                pRegistry->RemoveMsgHandler(id);
                if (listener.m_nCalls.load() == 0) {
                    ++nMissedCalls;
                }
                CConfMsgHandlerMgr::ReleaseInstance();
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kRestarts && timeLeft(); ++i) {
            COrvelControl control;
            control.Init("orvel-host");
            orvel_test::CFakeHost::Get().Deliver("T_MSG_PUSH_CLIENT_CONF", PushBody(i));
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(0, nRefused.load());
    EXPECT_EQ(0, nMissedCalls.load());
    EXPECT_EQ(nullptr, CSingleton<CConfMsgHandlerMgr>::GetInstance());
    EXPECT_EQ(0, CSingleton<CConfMsgHandlerMgr>::m_nRef);
}

}  // namespace
