/*
 * Sorts latencies into buckets that widen with the value, using the highest set bit. Bucket and
 * LowerEnd are inverses and must change together.
 */
#include "latencyHistogram.h"

#include <algorithm>

namespace {

constexpr int kLinearBits = 10;  // values below 1 << kLinearBits have a bucket each
constexpr int kSubBits = 9;      // each power of two above is split into 1 << kSubBits
constexpr uint64_t kLinear = uint64_t{1} << kLinearBits;
// 1024 + 54 * 512 = 28672 buckets, enough for any 64-bit value.
constexpr size_t kBuckets = kLinear + (64 - kLinearBits) * (size_t{1} << kSubBits);

}  // namespace

CLatencyHistogram::CLatencyHistogram() : m_vecCounts(kBuckets, 0), m_nCount(0), m_nMax(0) {}

// For 3003 the exponent is 11 and sub is (3003 >> 2) & 511 = 238, giving bucket 1024 + 512 + 238 =
// 1774.
size_t CLatencyHistogram::Bucket(uint64_t ns) {
    if (ns < kLinear) {
        return static_cast<size_t>(ns);
    }
    const int exponent = 63 - __builtin_clzll(ns);  // kLinearBits or more
    const uint64_t sub = (ns >> (exponent - kSubBits)) & ((uint64_t{1} << kSubBits) - 1);
    return kLinear + (static_cast<size_t>(exponent - kLinearBits) << kSubBits) +
           static_cast<size_t>(sub);
}

// Bucket 1774 gives exponent 11 and sub 238, so 2048 + 238 * 4 = 3000.
uint64_t CLatencyHistogram::LowerEnd(size_t bucket) {
    if (bucket < kLinear) {
        return bucket;
    }
    const size_t above = bucket - kLinear;
    const int exponent = static_cast<int>(above >> kSubBits) + kLinearBits;
    const uint64_t sub = above & ((size_t{1} << kSubBits) - 1);
    return (uint64_t{1} << exponent) | (sub << (exponent - kSubBits));
}

void CLatencyHistogram::Add(uint64_t ns) {
    ++m_vecCounts[Bucket(ns)];
    ++m_nCount;
    m_nMax = std::max(m_nMax, ns);
}

void CLatencyHistogram::Merge(const CLatencyHistogram& other) {
    for (size_t i = 0; i < kBuckets; ++i) {
        m_vecCounts[i] += other.m_vecCounts[i];
    }
    m_nCount += other.m_nCount;
    m_nMax = std::max(m_nMax, other.m_nMax);
}

void CLatencyHistogram::Clear() {
    std::fill(m_vecCounts.begin(), m_vecCounts.end(), 0);
    m_nCount = 0;
    m_nMax = 0;
}

uint64_t CLatencyHistogram::Median() const {
    if (m_nCount == 0) {
        return 0;
    }
    // Rounds up: of 5 values it takes the third, of 4 the second.
    const uint64_t half = (m_nCount + 1) / 2;
    uint64_t seen = 0;
    for (size_t i = 0; i < kBuckets; ++i) {
        seen += m_vecCounts[i];
        if (seen >= half) {
            return LowerEnd(i);
        }
    }
    return m_nMax;
}
