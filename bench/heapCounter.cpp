/*
 * Keeps running totals in atomics shared by the allocation wrappers, which update them only while
 * g_bMeasuring is set. Blocks are weighed by malloc_usable_size both when they come and when they
 * go, so the two sides balance without a table of blocks. CHeapCounter raises and lowers the flag
 * around a measured call, and CHeapPause lowers it for a stretch in between.
 */
#include "heapCounter.h"

#include <errno.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

// The C library's own entry points, which the wrappers below forward to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void __libc_free(void* ptr);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace {

std::atomic<bool> g_bMeasuring{false};
// Net change since Start; it drops below zero when the measured code frees blocks from before.
std::atomic<int64_t> g_nInUse{0};
std::atomic<int64_t> g_nPeak{0};
std::atomic<int64_t> g_nAllocated{0};
std::atomic<int64_t> g_nBlocks{0};

// With usable sizes, allocating 100, freeing it and allocating 60 gives 2 blocks, 160 bytes and a
// peak of 100.
void CountAlloc(void* ptr) {
    if (ptr == nullptr || !g_bMeasuring.load(std::memory_order_relaxed)) {
        return;
    }
    const int64_t size = static_cast<int64_t>(malloc_usable_size(ptr));
    g_nBlocks.fetch_add(1, std::memory_order_relaxed);
    g_nAllocated.fetch_add(size, std::memory_order_relaxed);
    const int64_t now = g_nInUse.fetch_add(size, std::memory_order_relaxed) + size;
    int64_t peak = g_nPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this thread's value or a higher one is
    // stored.
    while (now > peak && !g_nPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// Must run before the block is released, as its size cannot be read afterwards.
void CountFree(void* ptr) {
    if (ptr == nullptr || !g_bMeasuring.load(std::memory_order_relaxed)) {
        return;
    }
    g_nInUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(ptr)), std::memory_order_relaxed);
}

bool IsPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept {
    void* ptr = __libc_malloc(size);
    CountAlloc(ptr);
    return ptr;
}

void* calloc(size_t count, size_t size) noexcept {
    void* ptr = __libc_calloc(count, size);
    CountAlloc(ptr);
    return ptr;
}

void* realloc(void* ptr, size_t size) noexcept {
    if (!g_bMeasuring.load(std::memory_order_relaxed)) {
        return __libc_realloc(ptr, size);
    }
    // Read first, because the old block may be gone after the call. Growing from 100 to 150 usable
    // bytes adds 50 in use, but 150 allocated.
    const int64_t oldSize = ptr == nullptr ? 0 : static_cast<int64_t>(malloc_usable_size(ptr));
    void* moved = __libc_realloc(ptr, size);
    // A null result keeps the old block, except for size 0, which frees it.
    if (moved != nullptr || size == 0) {
        g_nInUse.fetch_sub(oldSize, std::memory_order_relaxed);
    }
    CountAlloc(moved);
    return moved;
}

void free(void* ptr) noexcept {
    CountFree(ptr);
    __libc_free(ptr);
}

void* memalign(size_t alignment, size_t size) noexcept {
    void* ptr = __libc_memalign(alignment, size);
    CountAlloc(ptr);
    return ptr;
}

// Counted inside memalign; counting here as well would double it.
void* aligned_alloc(size_t alignment, size_t size) noexcept { return memalign(alignment, size); }

// Returns the error code and leaves *result untouched on failure. With 8-byte pointers, alignments
// 4 and 24 are both refused.
int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
    if (!IsPowerOfTwo(alignment) || alignment % sizeof(void*) != 0) {
        return EINVAL;
    }
    void* ptr = memalign(alignment, size);
    if (ptr == nullptr) {
        return ENOMEM;
    }
    *result = ptr;
    return 0;
}

void* valloc(size_t size) noexcept {
    void* ptr = __libc_valloc(size);
    CountAlloc(ptr);
    return ptr;
}

void* pvalloc(size_t size) noexcept {
    void* ptr = __libc_pvalloc(size);
    CountAlloc(ptr);
    return ptr;
}

}  // extern "C"

// The flag goes up last, so that counting begins from cleared totals.
void CHeapCounter::Start() {
    g_nInUse.store(0, std::memory_order_relaxed);
    g_nPeak.store(0, std::memory_order_relaxed);
    g_nAllocated.store(0, std::memory_order_relaxed);
    g_nBlocks.store(0, std::memory_order_relaxed);
    g_bMeasuring.store(true, std::memory_order_seq_cst);
}

CHeapCounter::Usage CHeapCounter::Stop() {
    g_bMeasuring.store(false, std::memory_order_seq_cst);
    return Usage{g_nBlocks.load(std::memory_order_relaxed),
                 g_nAllocated.load(std::memory_order_relaxed),
                 g_nPeak.load(std::memory_order_relaxed)};
}

// Remembers the earlier state, so an inner pause restores false and only the outermost one resumes
// counting.
CHeapPause::CHeapPause() : m_bWasMeasuring(g_bMeasuring.exchange(false)) {}

CHeapPause::~CHeapPause() { g_bMeasuring.store(m_bWasMeasuring); }
