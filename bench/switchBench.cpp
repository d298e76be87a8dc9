// BM_GetSwitchByKey: one switch query through the facade on the store of 100 switches
// that a push through the module's handler left. BM_SwitchZulFloor: the same lookup in a
// std::map under the utility library's mutex (a zul::CMutexUtil held by a
// zul::CMutexLockUtil), which every implementation takes for the store: the floor of the
// goals. BM_SwitchFloor: the same under a plain std::mutex, shown beside it. Each on 1, 2,
// 4 and 8 threads.
//
// A floor's map is built as a push builds the store, from the same body: RapidJSON's
// reader into a document, the same insertions with the end as the hint, the host's copy
// made from the map, and the map it replaces destroyed after the swap, so that its nodes
// lie in the heap as the store's do (a map filled in another order can make lookups
// several nanoseconds faster). Before it measures, a floor compares the value of every key
// with the module's.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "benchHost.h"
#include "onlineClientConf.h"
#include "orvelControl.h"
#include "protocol/json.h"
// After the configuration of protocol/json.h.
#include <rapidjson/memorystream.h>

#include "pushBody.h"
#include "zulMutexUtil.h"

namespace {

const int kStoreSize = 100;
const char kPushType[] = "T_MSG_PUSH_CLIENT_CONF";

// The module's reader flags; the body holds no number, so only the way of reading counts.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseStopWhenDoneFlag;

using ConfMap = std::map<std::string, std::string>;

std::vector<std::string> g_vecKeys;
ConfMap g_mapFloor;
std::mutex g_floorMutex;
zul::CMutexUtil g_zulMutex;

// The names the lookups cycle through: every switch of the store.
const std::vector<std::string>& Keys() {
    if (g_vecKeys.empty()) {
        g_vecKeys.push_back("https_enable");
        for (int i = 0; i + 1 < kStoreSize; ++i) {
            g_vecKeys.push_back(CPushBody::SwitchName(i));
        }
    }
    return g_vecKeys;
}

const std::string& Body() {
    static const std::string s_body = CPushBody::Make(kStoreSize);
    return s_body;
}

COrvelControl* Control() { return CSingleton<COrvelControl>::GetInstance(); }

// The floor's map, made as a push makes the store.
void BuildFloor() {
    const std::string& body = Body();
    rapidjson::Document doc;
    auto generator = [&body](rapidjson::Document& target) {
        rapidjson::MemoryStream input(body.data(), body.size());
        rapidjson::CrtAllocator stackAllocator;
        rapidjson::Reader reader(&stackAllocator);
        return !reader.Parse<kParseFlags>(input, target).IsError();
    };
    doc.Populate(generator);
    ConfMap conf;
    const auto member = doc.FindMember("client_conf");
    if (member != doc.MemberEnd() && member->value.IsObject()) {
        for (auto it = member->value.MemberBegin(); it != member->value.MemberEnd(); ++it) {
            if (it->value.IsString()) {
                conf.emplace_hint(conf.end(), it->name.GetString(), it->value.GetString());
            }
        }
    }
    COnlineClientConf* pOnlineConf = CSingleton<COnlineClientConf>::GetInstance();
    if (pOnlineConf != nullptr) {
        pOnlineConf->SetOnlineClientConf(conf);
    }
    std::lock_guard<std::mutex> lock(g_floorMutex);
    g_mapFloor.swap(conf);
}

// The order of the lookups: the keys' indexes in a fixed pseudo-random order, far longer
// than a branch predictor can learn. Cycling over the keys in their order repeats one
// path through the tree every 100 lookups, which the predictor learns or not depending
// on where the code happens to lie: the module's lookup took 34 ns in one process and 64
// ns in the next, its floor's 80 ns in both.
const std::vector<uint16_t>& Order() {
    static const std::vector<uint16_t> s_order = [] {
        std::vector<uint16_t> order(1 << 16);
        std::mt19937 random(19);
        std::uniform_int_distribution<int> pick(0, kStoreSize - 1);
        for (uint16_t& index : order) {
            index = static_cast<uint16_t>(pick(random));
        }
        return order;
    }();
    return s_order;
}

// Every run of a figure or a floor starts with the same two pushes, the module's and the
// floor's, so that the store and the floor's map have the same heap history whichever of
// them is measured. Setup runs on one thread, before the benchmark's threads start.
void SetUp(const benchmark::State&) {
    Keys();
    Order();
    IProtocolHandler* pHandler = CBenchHost::Get().Handler(kPushType);
    if (pHandler != nullptr) {
        pHandler->handler(Body());
    }
    BuildFloor();
}

// True when the floor's map holds every key with the module's value.
bool FloorMatchesModule() {
    for (const std::string& key : Keys()) {
        std::string moduleValue;
        const auto it = g_mapFloor.find(key);
        if (!Control()->GetSwitchByKey(key, moduleValue) || it == g_mapFloor.end() ||
            it->second != moduleValue) {
            return false;
        }
    }
    return true;
}

// The lookups of one thread, in the order above from a place of its own; lookup(key,
// value) is the figure's or the floor's. The last value found must be the module's.
template <typename Lookup>
void Lookups(benchmark::State& state, Lookup lookup) {
    const std::vector<std::string>& keys = Keys();
    const std::vector<uint16_t>& order = Order();
    std::string value;
    size_t next = static_cast<size_t>(state.thread_index()) * 4099 % order.size();
    size_t last = 0;
    long found = 0;
    for (auto _ : state) {
        last = order[next];
        found += lookup(keys[last], value) ? 1 : 0;
        next = (next + 1) & (order.size() - 1);
    }
    std::string moduleValue;
    if (found != state.iterations() || !Control()->GetSwitchByKey(keys[last], moduleValue) ||
        value != moduleValue) {
        state.SkipWithError("a lookup did not find the stored value");
    }
}

void BM_GetSwitchByKey(benchmark::State& state) {
    COrvelControl* pControl = Control();
    Lookups(state, [pControl](const std::string& key, std::string& value) {
        return pControl->GetSwitchByKey(key, value);
    });
}
BENCHMARK(BM_GetSwitchByKey)->Setup(SetUp)->ThreadRange(1, 8);

// The floor's lookup under the mutex held by a Lock.
template <typename Lock, typename Mutex>
void FloorLookups(benchmark::State& state, Mutex& mutex) {
    if (!FloorMatchesModule()) {
        state.SkipWithError("the floor's map differs from the module's store");
        return;
    }
    Lookups(state, [&mutex](const std::string& key, std::string& value) {
        Lock lock(mutex);
        const auto it = g_mapFloor.find(key);
        if (it == g_mapFloor.end()) {
            return false;
        }
        value = it->second;
        return true;
    });
}

// zul::CMutexLockUtil takes its mutex by pointer.
class CZulLock {
public:
    explicit CZulLock(zul::CMutexUtil& mutex) : m_lock(&mutex) {}

private:
    zul::CMutexLockUtil m_lock;
};

void BM_SwitchZulFloor(benchmark::State& state) { FloorLookups<CZulLock>(state, g_zulMutex); }
BENCHMARK(BM_SwitchZulFloor)->Setup(SetUp)->ThreadRange(1, 8);

void BM_SwitchFloor(benchmark::State& state) {
    FloorLookups<std::lock_guard<std::mutex>>(state, g_floorMutex);
}
BENCHMARK(BM_SwitchFloor)->Setup(SetUp)->ThreadRange(1, 8);

}  // namespace
