// CHeapCounter: counts the heap blocks and bytes that the benchmark program allocates.
//
// The benchmark program defines malloc, calloc, realloc, free and the aligned
// allocators itself and forwards them to the C library; the control module, the
// standard library (so operator new and delete) and RapidJSON all bind to these
// definitions at load time. While a measurement runs, every allocation counts one block
// (a realloc counts as one, since it may move) and adds its usable size to the running
// totals; otherwise the wrappers only test one flag.
//
// Thread-safe in the sense that the wrappers may run on any thread at any time; a
// measurement itself counts the allocations of every thread, so it is meant for a
// call made while no other thread allocates.

#ifndef ORVEL_BENCH_HEAP_COUNTER_H_
#define ORVEL_BENCH_HEAP_COUNTER_H_

#include <cstdint>

class CHeapCounter {
public:
    struct Usage {
        int64_t nAllocCount;  // blocks handed out
        int64_t nAllocBytes;  // bytes handed out by every allocation
        int64_t nPeakBytes;   // the most bytes in use above the start, 0 if never above
    };

    // Starts a measurement at the current heap use.
    // REQUIRES: no measurement is running.
    static void Start();

    // Ends the measurement and returns what it saw.
    static Usage Stop();
};

// While one of these lives, nothing is counted; the measurement goes on afterwards.
// Meant for work that belongs to the host and not to the module, done on the measuring
// thread.
class CHeapPause {
public:
    CHeapPause();
    ~CHeapPause();

    CHeapPause(const CHeapPause&) = delete;
    CHeapPause& operator=(const CHeapPause&) = delete;

private:
    const bool m_bWasMeasuring;
};

#endif  // ORVEL_BENCH_HEAP_COUNTER_H_
