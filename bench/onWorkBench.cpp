// BM_OnWork/N: one notification run of the listener registry over N live listeners,
// nothing pending. The summary sets the time per listener at 100000 against that at 1000.

#include <benchmark/benchmark.h>

#include <vector>

#include "confMsgHandlerMgr.h"
#include "countingListener.h"

namespace {

void BM_OnWork(benchmark::State& state) {
    const size_t nListeners = static_cast<size_t>(state.range(0));
    CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    if (pRegistry == nullptr) {
        state.SkipWithError("the module is not started");
        return;
    }
    std::vector<CCountingListener> listeners(nListeners);
    std::vector<unsigned long> ids;
    ids.reserve(nListeners);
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
    for (const CCountingListener& listener : listeners) {
        if (listener.Calls() != state.iterations() + 1) {
            state.SkipWithError("a listener was not notified once per run");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nListeners));
}
BENCHMARK(BM_OnWork)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
