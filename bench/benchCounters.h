// The heap counters that the benchmarks report beside their times.
//
// alloc_count: heap blocks one call allocates; alloc_bytes: their usable bytes;
// peak_bytes: the most bytes the call held at once above what was in use before it.
//
// Stateless; thread-safe.

#ifndef ORVEL_BENCH_BENCH_COUNTERS_H_
#define ORVEL_BENCH_BENCH_COUNTERS_H_

#include <benchmark/benchmark.h>

#include "heapCounter.h"

inline void SetHeapCounters(benchmark::State& state, const CHeapCounter::Usage& usage) {
    state.counters["alloc_count"] = static_cast<double>(usage.nAllocCount);
    state.counters["alloc_bytes"] = static_cast<double>(usage.nAllocBytes);
    state.counters["peak_bytes"] = static_cast<double>(usage.nPeakBytes);
}

#endif  // ORVEL_BENCH_BENCH_COUNTERS_H_
