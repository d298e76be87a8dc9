// CLatencyHistogram: counts of latencies in nanoseconds, for a median and a maximum.
//
// Values below 1024 ns have a bucket each; above, every power of two is split into 512
// buckets, so a value is known to within 0.2 %. The maximum is kept exactly. Adding is a
// few instructions and touches one counter, so that a thread can time calls in a tight
// loop without disturbing them.
//
// Not thread-safe: one histogram per thread, merged once the threads have stopped.

#ifndef ORVEL_BENCH_LATENCY_HISTOGRAM_H_
#define ORVEL_BENCH_LATENCY_HISTOGRAM_H_

#include <cstddef>
#include <cstdint>
#include <vector>

class CLatencyHistogram {
public:
    CLatencyHistogram();

    void Add(uint64_t ns);
    void Merge(const CLatencyHistogram& other);
    void Clear();

    uint64_t Count() const { return m_nCount; }
    uint64_t Max() const { return m_nMax; }

    // The value below which half the counted latencies lie, to the bucket's lower end;
    // 0 when nothing was counted.
    uint64_t Median() const;

private:
    static size_t Bucket(uint64_t ns);
    static uint64_t LowerEnd(size_t bucket);

    std::vector<uint32_t> m_vecCounts;
    uint64_t m_nCount;
    uint64_t m_nMax;
};

#endif  // ORVEL_BENCH_LATENCY_HISTOGRAM_H_
