#include "allocationFailure.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// Built without sanitizer instrumentation: the wrappers run before a sanitizer's runtime
// has set itself up (its start-up allocates through them).

#ifndef ORVEL_NO_ALLOCATION_WRAPPERS

extern "C" {
#ifdef ORVEL_SANITIZER_ALLOCATOR
// The sanitizer's allocator, by the names its runtime gives its malloc and realloc.
void* __interceptor_malloc(size_t size);
void* __interceptor_realloc(void* ptr, size_t size);
#else
void* __libc_malloc(size_t size);
void* __libc_realloc(void* ptr, size_t size);
#endif
}

namespace {

std::atomic<bool> g_bArmed{false};
std::atomic<long> g_nCount{0};
std::atomic<long> g_nFailAt{0};
std::atomic<bool> g_bFailed{false};
// Constant-initialised, so that reading it allocates nothing, even before main.
thread_local bool t_bCounted = true;

// Counts one allocation while armed; true for the one that is to fail.
bool CountAndFail() {
    if (!g_bArmed.load(std::memory_order_relaxed) || !t_bCounted) {
        return false;
    }
    const long n = g_nCount.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != g_nFailAt.load(std::memory_order_relaxed)) {
        return false;
    }
    g_bFailed.store(true, std::memory_order_relaxed);
    return true;
}

void* PassMalloc(size_t size) {
#ifdef ORVEL_SANITIZER_ALLOCATOR
    return __interceptor_malloc(size);
#else
    return __libc_malloc(size);
#endif
}

void* PassRealloc(void* ptr, size_t size) {
#ifdef ORVEL_SANITIZER_ALLOCATOR
    return __interceptor_realloc(ptr, size);
#else
    return __libc_realloc(ptr, size);
#endif
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept { return CountAndFail() ? nullptr : PassMalloc(size); }

void* realloc(void* ptr, size_t size) noexcept {
    return CountAndFail() ? nullptr : PassRealloc(ptr, size);
}

}  // extern "C"

#ifndef ORVEL_SANITIZER_OWNS_NEW

namespace {

void* Block(size_t size) noexcept {
    return CountAndFail() ? nullptr : PassMalloc(size == 0 ? 1 : size);
}

// Over-aligned blocks are rare in this code; they come from the C library's aligned
// allocator, which free releases like any other block.
void* AlignedBlock(size_t size, std::align_val_t alignment) noexcept {
    const size_t align = static_cast<size_t>(alignment);
    const size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    return CountAndFail() ? nullptr : std::aligned_alloc(align, rounded);
}

void* OrThrow(void* ptr) {
    if (ptr == nullptr) {
        throw std::bad_alloc();
    }
    return ptr;
}

}  // namespace

// Every replaceable form, so that none of the standard library's or a sanitizer's remains
// in use beside these ones.
void* operator new(size_t size) { return OrThrow(Block(size)); }
void* operator new[](size_t size) { return OrThrow(Block(size)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Block(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Block(size); }
void* operator new(size_t size, std::align_val_t alignment) {
    return OrThrow(AlignedBlock(size, alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return OrThrow(AlignedBlock(size, alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AlignedBlock(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AlignedBlock(size, alignment);
}
void operator delete(void* ptr) noexcept { std::free(ptr); }
void operator delete[](void* ptr) noexcept { std::free(ptr); }
void operator delete(void* ptr, size_t) noexcept { std::free(ptr); }
void operator delete[](void* ptr, size_t) noexcept { std::free(ptr); }
void operator delete(void* ptr, const std::nothrow_t&) noexcept { std::free(ptr); }
void operator delete[](void* ptr, const std::nothrow_t&) noexcept { std::free(ptr); }
void operator delete(void* ptr, std::align_val_t) noexcept { std::free(ptr); }
void operator delete[](void* ptr, std::align_val_t) noexcept { std::free(ptr); }
void operator delete(void* ptr, size_t, std::align_val_t) noexcept { std::free(ptr); }
void operator delete[](void* ptr, size_t, std::align_val_t) noexcept { std::free(ptr); }
void operator delete(void* ptr, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(ptr);
}
void operator delete[](void* ptr, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(ptr);
}

#endif  // ORVEL_SANITIZER_OWNS_NEW

namespace orvel_test {

bool AllocationFailureAvailable() { return true; }

bool AllocationFailureCoversNew() {
#ifdef ORVEL_SANITIZER_OWNS_NEW
    return false;
#else
    return true;
#endif
}

void ArmAllocationFailure(long n) {
    g_bArmed.store(false, std::memory_order_relaxed);
    g_nCount.store(0, std::memory_order_relaxed);
    g_nFailAt.store(n, std::memory_order_relaxed);
    g_bFailed.store(false, std::memory_order_relaxed);
    g_bArmed.store(true, std::memory_order_seq_cst);
}

long DisarmAllocationFailure() {
    g_bArmed.store(false, std::memory_order_seq_cst);
    return g_nCount.load(std::memory_order_relaxed);
}

bool AllocationFailureHappened() { return g_bFailed.load(std::memory_order_relaxed); }

CAllocationCounting::CAllocationCounting(bool bCounted) : m_bBefore(t_bCounted) {
    t_bCounted = bCounted;
}

CAllocationCounting::~CAllocationCounting() { t_bCounted = m_bBefore; }

}  // namespace orvel_test

#else  // ORVEL_NO_ALLOCATION_WRAPPERS

namespace orvel_test {

bool AllocationFailureAvailable() { return false; }
bool AllocationFailureCoversNew() { return false; }
void ArmAllocationFailure(long) {}
long DisarmAllocationFailure() { return 0; }
bool AllocationFailureHappened() { return false; }
CAllocationCounting::CAllocationCounting(bool) : m_bBefore(true) {}
CAllocationCounting::~CAllocationCounting() { static_cast<void>(m_bBefore); }

}  // namespace orvel_test

#endif  // ORVEL_NO_ALLOCATION_WRAPPERS
