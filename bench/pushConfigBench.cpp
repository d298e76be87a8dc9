// BM_PushConfig/N: one full push handler call with N string switches and one listener
// filed. BM_PushFloor/N: the least work that push needs: parsing the same body and
// building one std::map from its "client_conf".

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "benchHost.h"
#include "confMsgHandlerMgr.h"
#include "countingListener.h"
#include "heapCounter.h"
#include "orvelControl.h"
#include "protocol/json.h"
#include "pushBody.h"

namespace {

const char kPushType[] = "T_MSG_PUSH_CLIENT_CONF";
const int kHostTimingPushes = 3;

void SetHeapCounters(benchmark::State& state, const CHeapCounter::Usage& usage) {
    state.counters["alloc_bytes"] = static_cast<double>(usage.nAllocBytes);
    state.counters["peak_bytes"] = static_cast<double>(usage.nPeakBytes);
}

size_t FloorPush(const std::string& body) {
    rapidjson::Document doc;
    doc.Parse(body.data(), body.size());
    std::map<std::string, std::string> conf;
    const auto member = doc.FindMember("client_conf");
    for (auto it = member->value.MemberBegin(); it != member->value.MemberEnd(); ++it) {
        if (it->value.IsString()) {
            conf.emplace_hint(conf.end(), it->name.GetString(), it->value.GetString());
        }
    }
    return conf.size();
}

void BM_PushConfig(benchmark::State& state) {
    const int nSwitches = static_cast<int>(state.range(0));
    IProtocolHandler* pHandler = CBenchHost::Get().Handler(kPushType);
    CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    if (pHandler == nullptr || pRegistry == nullptr) {
        state.SkipWithError("the module is not started");
        return;
    }
    const std::string body = CPushBody::Make(nSwitches);
    CCountingListener listener;
    const unsigned long id = pRegistry->AddMsgHandler(&listener);
    // The first push files the listener and leaves a store and a host copy of this size,
    // as a push in a running agent finds them.
    pHandler->handler(body);

    CHeapCounter::Start();
    pHandler->handler(body);
    const CHeapCounter::Usage usage = CHeapCounter::Stop();

    for (auto _ : state) {
        pHandler->handler(body);
    }

    // The share of a push that is the host's copy, from a few pushes outside the loop.
    CBenchHost& host = CBenchHost::Get();
    const int64_t hostNsBefore = host.HostCopyNs();
    host.SetTimeHostCopy(true);
    for (int i = 0; i < kHostTimingPushes; ++i) {
        pHandler->handler(body);
    }
    host.SetTimeHostCopy(false);
    const double hostNs = static_cast<double>(host.HostCopyNs() - hostNsBefore) / kHostTimingPushes;

    pRegistry->RemoveMsgHandler(id);
    pRegistry->OnWork();

    std::string value;
    const bool bStored = CSingleton<COrvelControl>::GetInstance()->GetSwitchByKey(
        CPushBody::SwitchName(nSwitches - 2), value);
    if (listener.Calls() != state.iterations() + 2 + kHostTimingPushes ||
        (nSwitches > 1 && !bStored) ||
        CBenchHost::Get().OnlineConfSize() != static_cast<size_t>(nSwitches) ||
        CBenchHost::Get().LastHttps() != 1) {
        state.SkipWithError("a push was not applied");
        return;
    }
    SetHeapCounters(state, usage);
    state.counters["host_ns"] = hostNs;
    state.SetItemsProcessed(state.iterations() * nSwitches);
}
BENCHMARK(BM_PushConfig)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PushFloor(benchmark::State& state) {
    const int nSwitches = static_cast<int>(state.range(0));
    const std::string body = CPushBody::Make(nSwitches);
    if (FloorPush(body) != static_cast<size_t>(nSwitches)) {
        state.SkipWithError("the floor built the wrong map");
        return;
    }

    CHeapCounter::Start();
    FloorPush(body);
    const CHeapCounter::Usage usage = CHeapCounter::Stop();

    for (auto _ : state) {
        benchmark::DoNotOptimize(FloorPush(body));
    }
    SetHeapCounters(state, usage);
    state.SetItemsProcessed(state.iterations() * nSwitches);
}
BENCHMARK(BM_PushFloor)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
