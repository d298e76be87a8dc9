// BM_PushConfig/N: one full push handler call with N string switches and one listener
// filed, the same body every time. BM_PushChanging/N: the same with pushes that each
// rename a tenth of the switches relative to the last one. BM_PushFloor/N and
// BM_PushChangingFloor/N: the least work those pushes need (CPushFloor), on the same
// bodies in the same order. Before a floor measures, it checks once per size and kind
// that it makes of every body the whole map the module made (the one the module handed
// to the host, and the values its store answers) and sets HTTPS as the module did.

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "benchCounters.h"
#include "benchHost.h"
#include "confMsgHandlerMgr.h"
#include "countingListener.h"
#include "heapCounter.h"
#include "orvelControl.h"
#include "pushBody.h"
#include "pushFloor.h"

namespace {

const char kPushType[] = "T_MSG_PUSH_CLIENT_CONF";

// The bodies a benchmark sends in turn, made once per size and kind and shared by a
// figure and its floor.
const std::vector<std::string>& Bodies(int nSwitches, bool bChanging) {
    static std::map<std::pair<int, bool>, std::vector<std::string>> s_bodies;
    std::vector<std::string>& bodies = s_bodies[{nSwitches, bChanging}];
    if (bodies.empty()) {
        if (bChanging) {
            for (int generation = 0; generation < CPushBody::kChangingCycle; ++generation) {
                bodies.push_back(CPushBody::MakeChanging(nSwitches, generation));
            }
        } else {
            bodies.push_back(CPushBody::Make(nSwitches));
        }
    }
    return bodies;
}

// A name that the body of the given turn holds and the one of the turn before does not,
// or the empty string when the bodies do not change.
std::string NewName(int nSwitches, bool bChanging, size_t turn) {
    if (!bChanging || nSwitches < 2) {
        return std::string();
    }
    const int generation = static_cast<int>(turn % CPushBody::kChangingCycle);
    return CPushBody::ChangingName(generation % 10, generation);
}

// Sends the bodies in turn to send, which is the module's handler or the floor.
template <typename Send>
void RunPushes(benchmark::State& state, bool bChanging, Send send) {
    const int nSwitches = static_cast<int>(state.range(0));
    const std::vector<std::string>& bodies = Bodies(nSwitches, bChanging);
    size_t turn = 0;
    auto next = [&bodies, &turn]() -> const std::string& {
        const std::string& body = bodies[turn % bodies.size()];
        ++turn;
        return body;
    };
    // The first push leaves a store and a host copy of this size, as a push in a running
    // agent finds them; the measured one then changes what a push changes.
    send(next());
    CHeapCounter::Start();
    send(next());
    const CHeapCounter::Usage usage = CHeapCounter::Stop();

    for (auto _ : state) {
        send(next());
    }

    const std::string name = NewName(nSwitches, bChanging, turn - 1);
    if (CBenchHost::Get().OnlineConfSize() != static_cast<size_t>(nSwitches) ||
        (!name.empty() && !CBenchHost::Get().OnlineConfHas(name)) ||
        CBenchHost::Get().LastHttps() != 1) {
        state.SkipWithError("the host did not receive the last push");
        return;
    }
    SetHeapCounters(state, usage);
    state.SetItemsProcessed(state.iterations() * nSwitches);
}

void ModulePushes(benchmark::State& state, bool bChanging) {
    IProtocolHandler* pHandler = CBenchHost::Get().Handler(kPushType);
    CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    COrvelControl* pControl = CSingleton<COrvelControl>::GetInstance();
    if (pHandler == nullptr || pRegistry == nullptr || pControl == nullptr) {
        state.SkipWithError("the module is not started");
        return;
    }
    CCountingListener listener;
    const unsigned long id = pRegistry->AddMsgHandler(&listener);
    long pushes = 0;
    RunPushes(state, bChanging, [pHandler, &pushes](const std::string& body) {
        pHandler->handler(body);
        ++pushes;
    });
    pRegistry->RemoveMsgHandler(id);
    pRegistry->OnWork();
    if (state.error_occurred()) {
        return;
    }

    const int nSwitches = static_cast<int>(state.range(0));
    const std::string lastName =
        bChanging ? NewName(nSwitches, true, pushes - 1) : CPushBody::SwitchName(nSwitches - 2);
    std::string value;
    if (listener.Calls() != pushes ||
        (nSwitches > 1 && !pControl->GetSwitchByKey(lastName, value))) {
        state.SkipWithError("a push was not applied");
    }
}

// True when the floor makes of each body the map the module made and sets HTTPS as the
// module did.
bool FloorMatchesModule(const std::vector<std::string>& bodies) {
    CBenchHost& host = CBenchHost::Get();
    IProtocolHandler* pHandler = host.Handler(kPushType);
    COrvelControl* pControl = CSingleton<COrvelControl>::GetInstance();
    if (pHandler == nullptr || pControl == nullptr) {
        return false;
    }
    for (const std::string& body : bodies) {
        host.ForgetHttps();
        pHandler->handler(body);
        const int moduleHttps = host.LastHttps();
        const CPushFloor::ConfMap moduleConf = host.OnlineConf();
        std::string value;
        for (const auto& entry : moduleConf) {
            if (!pControl->GetSwitchByKey(entry.first, value) || value != entry.second) {
                return false;
            }
        }
        host.ForgetHttps();
        std::string text(body);
        CPushFloor::ConfMap conf;
        CPushFloor::Build(text, conf);
        CPushFloor::Apply(conf, nullptr);
        if (conf != moduleConf || moduleHttps == -1 || host.LastHttps() != moduleHttps) {
            return false;
        }
    }
    return true;
}

void FloorPushes(benchmark::State& state, bool bChanging) {
    static std::set<std::pair<int, bool>> s_checked;
    const int nSwitches = static_cast<int>(state.range(0));
    if (s_checked.count({nSwitches, bChanging}) == 0) {
        if (!FloorMatchesModule(Bodies(nSwitches, bChanging))) {
            state.SkipWithError("the floor's map or HTTPS setting differs from the module's");
            return;
        }
        s_checked.insert({nSwitches, bChanging});
    }
    CCountingListener listener;
    RunPushes(state, bChanging, [&listener](const std::string& body) {
        benchmark::DoNotOptimize(CPushFloor::Push(body, &listener));
    });
}

void BM_PushConfig(benchmark::State& state) { ModulePushes(state, false); }
BENCHMARK(BM_PushConfig)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PushFloor(benchmark::State& state) { FloorPushes(state, false); }
BENCHMARK(BM_PushFloor)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PushChanging(benchmark::State& state) { ModulePushes(state, true); }
BENCHMARK(BM_PushChanging)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PushChangingFloor(benchmark::State& state) { FloorPushes(state, true); }
BENCHMARK(BM_PushChangingFloor)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
