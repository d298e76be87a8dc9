// BM_GetSwitchByKey: one switch query through the facade on a store of 100 switches.
// BM_SwitchFloor: the same lookup in a std::map under a plain std::mutex. Both on one
// thread and on 2, 4 and 8 threads at once. BM_SwitchZulFloor: the same lookup under the
// utility library's mutex, which every implementation takes for the store, on one thread:
// the floor of the one-thread goal.

#include <benchmark/benchmark.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "benchHost.h"
#include "orvelControl.h"
#include "pushBody.h"
#include "zulMutexUtil.h"

namespace {

const int kStoreSize = 100;

std::vector<std::string> g_vecKeys;
std::map<std::string, std::string> g_mapFloor;
std::mutex g_floorMutex;
zul::CMutexUtil g_zulMutex;

// The names the lookups cycle through: every switch of the store.
void MakeKeys() {
    if (!g_vecKeys.empty()) {
        return;
    }
    g_vecKeys.push_back("https_enable");
    for (int i = 0; i + 1 < kStoreSize; ++i) {
        g_vecKeys.push_back(CPushBody::SwitchName(i));
    }
}

void SetUpStore(const benchmark::State&) {
    MakeKeys();
    IProtocolHandler* pHandler = CBenchHost::Get().Handler("T_MSG_PUSH_CLIENT_CONF");
    if (pHandler != nullptr) {
        pHandler->handler(CPushBody::Make(kStoreSize));
    }
}

void SetUpFloor(const benchmark::State&) {
    MakeKeys();
    std::lock_guard<std::mutex> lock(g_floorMutex);
    g_mapFloor.clear();
    g_mapFloor["https_enable"] = "1";
    for (int i = 0; i + 1 < kStoreSize; ++i) {
        g_mapFloor[CPushBody::SwitchName(i)] =
            (i % 4 == 3 ? "https://conf.example.invalid/switch/" : "") + std::to_string(i % 1000);
    }
}

void BM_GetSwitchByKey(benchmark::State& state) {
    COrvelControl* pControl = CSingleton<COrvelControl>::GetInstance();
    std::string value;
    size_t next = static_cast<size_t>(state.thread_index()) * 7;
    long found = 0;
    for (auto _ : state) {
        found += pControl->GetSwitchByKey(g_vecKeys[next], value) ? 1 : 0;
        next = next + 1 == g_vecKeys.size() ? 0 : next + 1;
    }
    if (found != state.iterations()) {
        state.SkipWithError("a switch was missing from the store");
    }
}
BENCHMARK(BM_GetSwitchByKey)->Setup(SetUpStore);
BENCHMARK(BM_GetSwitchByKey)->Setup(SetUpStore)->Threads(2)->Threads(4)->Threads(8);

// The floor's lookups, cycling over the keys from start, each under the mutex held by a
// Lock.
template <typename Lock, typename Mutex>
void FloorLookups(benchmark::State& state, Mutex* pMutex, size_t start) {
    std::string value;
    size_t next = start;
    long found = 0;
    for (auto _ : state) {
        {
            Lock lock(*pMutex);
            const auto it = g_mapFloor.find(g_vecKeys[next]);
            if (it != g_mapFloor.end()) {
                value = it->second;
                ++found;
            }
        }
        next = next + 1 == g_vecKeys.size() ? 0 : next + 1;
    }
    if (found != state.iterations()) {
        state.SkipWithError("a switch was missing from the map");
    }
}

// zul::CMutexLockUtil takes its mutex by pointer.
class CZulLock {
public:
    explicit CZulLock(zul::CMutexUtil& mutex) : m_lock(&mutex) {}

private:
    zul::CMutexLockUtil m_lock;
};

void BM_SwitchFloor(benchmark::State& state) {
    FloorLookups<std::lock_guard<std::mutex>>(state, &g_floorMutex,
                                              static_cast<size_t>(state.thread_index()) * 7);
}
BENCHMARK(BM_SwitchFloor)->Setup(SetUpFloor);
BENCHMARK(BM_SwitchFloor)->Setup(SetUpFloor)->Threads(2)->Threads(4)->Threads(8);

void BM_SwitchZulFloor(benchmark::State& state) { FloorLookups<CZulLock>(state, &g_zulMutex, 0); }
BENCHMARK(BM_SwitchZulFloor)->Setup(SetUpFloor);

}  // namespace
