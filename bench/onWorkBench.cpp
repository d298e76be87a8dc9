// BM_OnWork/N: one notification run of the listener registry over N live listeners,
// nothing pending. BM_OnWorkFloor/N: the least work such a run needs: a walk over a
// std::map<unsigned long, IConfMsgHandler*> of the N listeners, filed one by one in id
// order as the registry files them (the two tables built together, node by node, so that
// both meet the same heap), under the utility library's mutex held by a
// zul::CMutexLockUtil, calling every listener; and the run counted in before it takes the
// lock and out after it let go, with an atomic step each. The registry, its lock inside
// it, may be released by a stop on another thread while the run goes on or waits for the
// lock; whichever way a run keeps it, the run must tell other threads it has begun before
// it touches the lock, and that it has left after, and two threads learn that of each
// other only through an atomic read-modify-write or a fence.

#include <benchmark/benchmark.h>

#include <atomic>
#include <map>
#include <vector>

#include "confMsgHandlerMgr.h"
#include "countingListener.h"
#include "zulMutexUtil.h"

namespace {

// The N listeners, filed in the module's registry and in the floor's table, node by node
// in turn, and then made live in the registry by one run. Both benchmarks build the same
// pair, so that the registry's table and the floor's meet the same heap, whatever ran
// before: each has its k-th node beside the other's, in the order of filing.
class CTwinTables {
public:
    CTwinTables(CConfMsgHandlerMgr* pRegistry, size_t nListeners)
        : m_pRegistry(pRegistry), m_listeners(nListeners) {
        m_ids.reserve(nListeners);
        unsigned long id = 1;
        for (CCountingListener& listener : m_listeners) {
            m_ids.push_back(m_pRegistry->AddMsgHandler(&listener));
            zul::CMutexLockUtil lock(&m_floorMutex);
            m_floorTable.emplace_hint(m_floorTable.end(), id++, &listener);
        }
        m_pRegistry->OnWork();  // the filed listeners go live, each notified once
    }

    ~CTwinTables() {
        for (const unsigned long id : m_ids) {
            m_pRegistry->RemoveMsgHandler(id);
        }
        m_pRegistry->OnWork();  // their entries are erased
    }

    CTwinTables(const CTwinTables&) = delete;
    CTwinTables& operator=(const CTwinTables&) = delete;

    // Fails the run unless every listener was notified once per iteration, besides the
    // run that made them live.
    void CheckCalls(benchmark::State& state) const {
        for (const CCountingListener& listener : m_listeners) {
            if (listener.Calls() != state.iterations() + 1) {
                state.SkipWithError("a listener was not notified once per run");
                return;
            }
        }
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m_listeners.size()));
    }

    CConfMsgHandlerMgr* Registry() const { return m_pRegistry; }
    zul::CMutexUtil& FloorMutex() { return m_floorMutex; }
    const std::map<unsigned long, IConfMsgHandler*>& FloorTable() const { return m_floorTable; }

private:
    CConfMsgHandlerMgr* const m_pRegistry;
    std::vector<CCountingListener> m_listeners;
    std::vector<unsigned long> m_ids;
    zul::CMutexUtil m_floorMutex;
    std::map<unsigned long, IConfMsgHandler*> m_floorTable;
};

void BM_OnWork(benchmark::State& state) {
    CConfMsgHandlerMgr* const pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    if (pRegistry == nullptr) {
        state.SkipWithError("the module is not started");
        return;
    }
    CTwinTables tables(pRegistry, static_cast<size_t>(state.range(0)));

    for (auto _ : state) {
        pRegistry->OnWork();
    }

    tables.CheckCalls(state);
}
BENCHMARK(BM_OnWork)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The floor's runs in progress, process-wide as the registry's are.
std::atomic<int> g_nFloorRuns{0};

void BM_OnWorkFloor(benchmark::State& state) {
    CConfMsgHandlerMgr* const pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    if (pRegistry == nullptr) {
        state.SkipWithError("the module is not started");
        return;
    }
    CTwinTables tables(pRegistry, static_cast<size_t>(state.range(0)));
    zul::CMutexUtil& mutex = tables.FloorMutex();
    const std::map<unsigned long, IConfMsgHandler*>& live = tables.FloorTable();

    for (auto _ : state) {
        g_nFloorRuns.fetch_add(1);
        {
            zul::CMutexLockUtil lock(&mutex);
            for (const auto& entry : live) {
                if (entry.second != nullptr) {
                    entry.second->OnConfMsg();
                }
            }
        }
        // The last run to leave would make a release owed to it.
        benchmark::DoNotOptimize(g_nFloorRuns.fetch_sub(1) == 1);
    }

    tables.CheckCalls(state);
}
BENCHMARK(BM_OnWorkFloor)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
