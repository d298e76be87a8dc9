// BM_OnWork/N: one notification run of the listener registry over N live listeners,
// nothing pending. BM_OnWorkFloor/N: the least work such a run needs: a walk over a
// std::map<unsigned long, IConfMsgHandler*> of the N listeners, filed one by one in id
// order as the registry files them, under the utility library's mutex held by a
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

// Fails the run unless every listener was told once per iteration and extra more times.
void CheckCalls(benchmark::State& state, const std::vector<CCountingListener>& listeners,
                long extra) {
    for (const CCountingListener& listener : listeners) {
        if (listener.Calls() != state.iterations() + extra) {
            state.SkipWithError("a listener was not notified once per run");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(listeners.size()));
}

void BM_OnWork(benchmark::State& state) {
    CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    if (pRegistry == nullptr) {
        state.SkipWithError("the module is not started");
        return;
    }
    std::vector<CCountingListener> listeners(static_cast<size_t>(state.range(0)));
    std::vector<unsigned long> ids;
    ids.reserve(listeners.size());
    for (CCountingListener& listener : listeners) {
        ids.push_back(pRegistry->AddMsgHandler(&listener));
    }
    pRegistry->OnWork();  // the filed listeners go live

    for (auto _ : state) {
        pRegistry->OnWork();
    }

    for (const unsigned long id : ids) {
        pRegistry->RemoveMsgHandler(id);
    }
    pRegistry->OnWork();
    CheckCalls(state, listeners, 1);
}
BENCHMARK(BM_OnWork)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The floor's runs in progress, process-wide as the registry's are.
std::atomic<int> g_nFloorRuns{0};

void BM_OnWorkFloor(benchmark::State& state) {
    std::vector<CCountingListener> listeners(static_cast<size_t>(state.range(0)));
    zul::CMutexUtil mutex;
    std::map<unsigned long, IConfMsgHandler*> live;
    unsigned long id = 1;
    for (CCountingListener& listener : listeners) {
        zul::CMutexLockUtil lock(&mutex);
        live.emplace_hint(live.end(), id++, &listener);
    }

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

    CheckCalls(state, listeners, 0);
}
BENCHMARK(BM_OnWorkFloor)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
