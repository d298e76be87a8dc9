// BM_LookupDuringPush: four threads query 100 switches through the facade while the
// benchmark thread pushes 100000 switches through the module's handler, over and over.
// BM_LookupDuringPushFloor: the same readers on a std::map under a plain std::mutex,
// while the benchmark thread does the floor's push work (CPushFloor) and swaps the new
// map in under the mutex at once.
//
// Every lookup is timed, lock and copy included. For each push the lookups made while it
// ran give a median and a worst latency; the counters are the medians of those over the
// pushes of a run (lookup_median_ns, lookup_worst_ns).
//
// On fewer than six CPUs (the four readers, the pushing thread and one for the rest) a
// reader's wait would measure the scheduler's time slices rather than the store's lock,
// so there both benchmarks report "not measured" instead of figures.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchHost.h"
#include "latencyHistogram.h"
#include "orvelControl.h"
#include "pushBody.h"
#include "pushFloor.h"

namespace {

const int kReaders = 4;
const int kPushSwitches = 100000;
const int kLookupKeys = 100;
const int kLeastCpus = kReaders + 2;

using Lookup = std::function<bool(const std::string& key, std::string& value)>;

const std::string& PushBody() {
    static const std::string s_body = CPushBody::Make(kPushSwitches);
    return s_body;
}

// The switches the readers ask for: the first ones of the push.
std::vector<std::string> LookupKeys() {
    std::vector<std::string> keys{"https_enable"};
    for (int i = 0; i + 1 < kLookupKeys; ++i) {
        keys.push_back(CPushBody::SwitchName(i));
    }
    return keys;
}

double MedianOf(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The reader threads. They time lookups only between Start and Stop, each into its own
// histogram, and wait in between.
class CLookupReaders {
public:
    explicit CLookupReaders(Lookup lookup)
        : m_lookup(std::move(lookup)),
          m_vecKeys(LookupKeys()),
          m_vecHistograms(kReaders),
          m_vecMisses(kReaders, 0) {
        for (int i = 0; i < kReaders; ++i) {
            m_vecThreads.emplace_back([this, i] { Read(i); });
        }
    }

    ~CLookupReaders() {
        m_bQuit.store(true, std::memory_order_release);
        for (std::thread& thread : m_vecThreads) {
            thread.join();
        }
    }

    CLookupReaders(const CLookupReaders&) = delete;
    CLookupReaders& operator=(const CLookupReaders&) = delete;

    // REQUIRES: the readers are stopped.
    void Start() {
        for (CLatencyHistogram& histogram : m_vecHistograms) {
            histogram.Clear();
        }
        m_nStopped.store(0, std::memory_order_relaxed);
        m_bMeasuring.store(true, std::memory_order_relaxed);
        m_nCycle.fetch_add(1, std::memory_order_release);
    }

    // Returns once every reader has finished its last lookup.
    void Stop() {
        m_bMeasuring.store(false, std::memory_order_release);
        while (m_nStopped.load(std::memory_order_acquire) != kReaders) {
            std::this_thread::yield();
        }
    }

    // The latencies of the last Start to Stop, all readers together.
    // REQUIRES: the readers are stopped.
    void Collect(CLatencyHistogram& all) const {
        all.Clear();
        for (const CLatencyHistogram& histogram : m_vecHistograms) {
            all.Merge(histogram);
        }
    }

    // Lookups that found nothing, since the readers began.
    // REQUIRES: the readers are stopped.
    long Misses() const {
        long misses = 0;
        for (const long each : m_vecMisses) {
            misses += each;
        }
        return misses;
    }

private:
    void Read(int index) {
        CLatencyHistogram& histogram = m_vecHistograms[static_cast<size_t>(index)];
        long& misses = m_vecMisses[static_cast<size_t>(index)];
        std::string value;
        size_t next = static_cast<size_t>(index) * 7 % m_vecKeys.size();
        uint64_t seen = 0;
        for (;;) {
            // Each cycle is answered once, even one that ended before this reader saw it,
            // so that Stop never waits for a reader that missed its start.
            uint64_t cycle;
            while ((cycle = m_nCycle.load(std::memory_order_acquire)) == seen) {
                if (m_bQuit.load(std::memory_order_acquire)) {
                    return;
                }
                std::this_thread::yield();
            }
            seen = cycle;
            while (m_bMeasuring.load(std::memory_order_relaxed) &&
                   m_nCycle.load(std::memory_order_relaxed) == seen) {
                const auto start = std::chrono::steady_clock::now();
                const bool bFound = m_lookup(m_vecKeys[next], value);
                const auto end = std::chrono::steady_clock::now();
                histogram.Add(static_cast<uint64_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()));
                misses += bFound ? 0 : 1;
                next = next + 1 == m_vecKeys.size() ? 0 : next + 1;
            }
            m_nStopped.fetch_add(1, std::memory_order_release);
        }
    }

    const Lookup m_lookup;
    const std::vector<std::string> m_vecKeys;
    // Each written by its reader while measuring, read by the benchmark thread while not.
    std::vector<CLatencyHistogram> m_vecHistograms;
    std::vector<long> m_vecMisses;
    std::atomic<uint64_t> m_nCycle{0};  // counts the Starts
    std::atomic<bool> m_bMeasuring{false};
    std::atomic<bool> m_bQuit{false};
    std::atomic<int> m_nStopped{0};
    std::vector<std::thread> m_vecThreads;
};

// The CPUs this process may run on.
int RunCpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    return sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
}

// Pushes with push, once per iteration, while the readers look up with lookup.
void RunDuringPushes(benchmark::State& state, const Lookup& lookup,
                     const std::function<void()>& push) {
    const int nCpus = RunCpus();
    if (nCpus < kLeastCpus) {
        const std::string why = "not measured: " + std::to_string(nCpus) + " CPUs, fewer than " +
                                std::to_string(kLeastCpus);
        state.SkipWithError(why.c_str());
        return;
    }
    push();  // every switch the readers ask for is there before they begin
    std::vector<double> medians;
    std::vector<double> worsts;
    double lookups = 0;
    {
        CLookupReaders readers(lookup);
        CLatencyHistogram cycle;
        for (auto _ : state) {
            readers.Start();
            push();
            readers.Stop();
            state.PauseTiming();
            readers.Collect(cycle);
            medians.push_back(static_cast<double>(cycle.Median()));
            worsts.push_back(static_cast<double>(cycle.Max()));
            lookups += static_cast<double>(cycle.Count());
            state.ResumeTiming();
        }
        if (readers.Misses() != 0) {
            state.SkipWithError("a lookup found no switch");
            return;
        }
    }
    state.counters["lookup_median_ns"] = MedianOf(medians);
    state.counters["lookup_worst_ns"] = MedianOf(worsts);
    state.counters["lookups_per_push"] = lookups / static_cast<double>(state.iterations());
}

void BM_LookupDuringPush(benchmark::State& state) {
    IProtocolHandler* pHandler = CBenchHost::Get().Handler("T_MSG_PUSH_CLIENT_CONF");
    COrvelControl* pControl = CSingleton<COrvelControl>::GetInstance();
    if (pHandler == nullptr || pControl == nullptr) {
        state.SkipWithError("the module is not started");
        return;
    }
    RunDuringPushes(
        state,
        [pControl](const std::string& key, std::string& value) {
            return pControl->GetSwitchByKey(key, value);
        },
        [pHandler] { pHandler->handler(PushBody()); });
}
BENCHMARK(BM_LookupDuringPush)->Unit(benchmark::kMillisecond);

std::mutex g_floorMutex;
CPushFloor::ConfMap g_mapFloor;

void BM_LookupDuringPushFloor(benchmark::State& state) {
    RunDuringPushes(
        state,
        [](const std::string& key, std::string& value) {
            std::lock_guard<std::mutex> lock(g_floorMutex);
            const auto it = g_mapFloor.find(key);
            if (it == g_mapFloor.end()) {
                return false;
            }
            value = it->second;
            return true;
        },
        [] {
            std::string text(PushBody());
            CPushFloor::ConfMap conf;
            CPushFloor::Build(text, conf);
            CPushFloor::Apply(conf, nullptr);
            {
                std::lock_guard<std::mutex> lock(g_floorMutex);
                g_mapFloor.swap(conf);
            }
            // The old map goes here, after the mutex, and then the copy of the body.
        });
}
BENCHMARK(BM_LookupDuringPushFloor)->Unit(benchmark::kMillisecond);

}  // namespace
