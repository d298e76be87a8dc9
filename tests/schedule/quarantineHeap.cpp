#include "quarantineHeap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "scheduleExplorer.h"

namespace orvel_schedule {

namespace {

// In front of every block: where malloc's block begins, the size asked for, and its state.
struct alignas(16) BlockHeader {
    void* pBase;
    size_t nSize;
    uint32_t nMagic;
    uint16_t nState;
    uint16_t nClass;  // its size class when it is small, else 0
};
static_assert(sizeof(BlockHeader) % 16 == 0, "the block after the header stays aligned");

constexpr uint32_t kMagic = 0x5ced41e5;
constexpr uint32_t kLive = 1;
constexpr uint32_t kQuarantined = 2;

// The poison region: kSpans spans of kSpan bytes, never mapped. The freed block of serial
// n holds the address of the middle of span n % kSpans, so that a field or a virtual table
// slot read through it, up to half a span either side, faults inside that span.
constexpr size_t kSpan = 16 * 1024;
constexpr size_t kSpans = 4096;

uintptr_t PoisonBase() {
    static const uintptr_t base = [] {
        void* const p = mmap(nullptr, kSpan * kSpans, PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            std::fprintf(stderr, "quarantine heap: no poison region\n");
            std::abort();
        }
        return reinterpret_cast<uintptr_t>(p);
    }();
    return base;
}

// The blocks kept in this schedule, by serial; on malloc's heap, so that keeping one
// allocates through no operator new.
struct Quarantine {
    FreedBlock* pBlocks = nullptr;
    size_t nCount = 0;
    size_t nCapacity = 0;
};

Quarantine g_quarantine;
std::atomic<bool> g_bKeeping{false};

// Small blocks that a schedule kept, by size class (16 bytes each), for the next schedules'
// allocations: a schedule frees nothing until its end, so malloc's own caches are empty when
// it allocates, and every schedule would otherwise split and merge the same blocks again.
// Touched only by the thread that runs (the driving thread at Release, the explorer's
// baton holder while a schedule keeps blocks).
constexpr size_t kClassBytes = 16;
constexpr size_t kClasses = 64;  // blocks of malloc'd size up to 1 KiB
constexpr size_t kCachedPerClass = 4096;
struct FreeList {
    void* pBlocks[kCachedPerClass];
    size_t nCount = 0;
};
FreeList* g_pFreeLists = nullptr;  // kClasses of them, made at the first Release

size_t ClassOf(size_t total) { return (total + kClassBytes - 1) / kClassBytes; }

BlockHeader* HeaderOf(const void* p) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(p))) - 1;
}

void* Allocate(size_t nSize, size_t nAlign) {
    if (nAlign < alignof(BlockHeader)) {
        nAlign = alignof(BlockHeader);
    }
    size_t total = sizeof(BlockHeader) + nSize + (nAlign - alignof(BlockHeader));
    void* pBase = nullptr;
    const size_t sizeClass = ClassOf(total);
    if (sizeClass < kClasses) {
        total = sizeClass * kClassBytes;  // what a block of its class holds
        FreeList* const pList = g_pFreeLists == nullptr ? nullptr : &g_pFreeLists[sizeClass];
        if (pList != nullptr && pList->nCount > 0 && g_bKeeping.load(std::memory_order_relaxed)) {
            pBase = pList->pBlocks[--pList->nCount];
        }
    }
    if (pBase == nullptr) {
        pBase = std::malloc(total);
    }
    if (pBase == nullptr) {
        return nullptr;
    }
    uintptr_t user = reinterpret_cast<uintptr_t>(pBase) + sizeof(BlockHeader);
    user = (user + nAlign - 1) & ~(static_cast<uintptr_t>(nAlign) - 1);
    BlockHeader* const pHeader = reinterpret_cast<BlockHeader*>(user) - 1;
    pHeader->pBase = pBase;
    pHeader->nSize = nSize;
    pHeader->nMagic = kMagic;
    pHeader->nState = kLive;
    pHeader->nClass = static_cast<uint16_t>(sizeClass < kClasses ? sizeClass : 0);
    return reinterpret_cast<void*>(user);
}

[[maybe_unused]] void* AllocateOrThrow(size_t nSize, size_t nAlign) {
    for (;;) {
        if (void* const p = Allocate(nSize, nAlign)) {
            return p;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void Keep(void* p, BlockHeader* pHeader) {
    Quarantine& q = g_quarantine;
    if (q.nCount == q.nCapacity) {
        const size_t capacity = q.nCapacity == 0 ? 1024 : 2 * q.nCapacity;
        void* const pGrown = std::realloc(q.pBlocks, capacity * sizeof(FreedBlock));
        if (pGrown == nullptr) {
            std::free(pHeader->pBase);  // no room to keep it: freed as usual
            return;
        }
        q.pBlocks = static_cast<FreedBlock*>(pGrown);
        q.nCapacity = capacity;
    }
    const long serial = static_cast<long>(q.nCount);
    q.pBlocks[q.nCount++] = FreedBlock{p, pHeader->nSize, serial};
    pHeader->nState = kQuarantined;
    const uintptr_t poison =
        PoisonBase() + (static_cast<size_t>(serial) % kSpans) * kSpan + kSpan / 2;
    unsigned char* const pBytes = static_cast<unsigned char*>(p);
    size_t i = 0;
    for (; i + sizeof(poison) <= pHeader->nSize; i += sizeof(poison)) {
        std::memcpy(pBytes + i, &poison, sizeof(poison));
    }
    std::memset(pBytes + i, 0xdf, pHeader->nSize - i);
}

[[maybe_unused]] void Free(void* p) {
    if (p == nullptr) {
        return;
    }
    // A pointer read from a freed block lies in the poison region: reading its header
    // faults there, which the explorer reports as that block's use.
    BlockHeader* const pHeader = HeaderOf(p);
    if (pHeader->nMagic != kMagic) {
        std::fprintf(stderr, "quarantine heap: %p freed, not a block of operator new\n", p);
        std::abort();
    }
    if (pHeader->nState == kQuarantined) {
        CScheduleExplorer::OnFreedAgain(p);  // does not return during a schedule
        return;
    }
    if (g_bKeeping.load(std::memory_order_relaxed)) {
        CScheduleExplorer::OnObjectFreed(p);
        Keep(p, pHeader);
        return;
    }
    pHeader->nMagic = 0;
    std::free(pHeader->pBase);
}

}  // namespace

void CQuarantineHeap::Begin() {
    PoisonBase();
    g_bKeeping.store(true, std::memory_order_relaxed);
}

void CQuarantineHeap::Release() {
    g_bKeeping.store(false, std::memory_order_relaxed);
    Quarantine& q = g_quarantine;
    if (g_pFreeLists == nullptr) {
        g_pFreeLists = static_cast<FreeList*>(std::calloc(kClasses, sizeof(FreeList)));
    }
    for (size_t i = 0; i < q.nCount; ++i) {
        BlockHeader* const pHeader = HeaderOf(q.pBlocks[i].pStart);
        pHeader->nMagic = 0;
        FreeList* const pList = g_pFreeLists == nullptr || pHeader->nClass == 0
                                    ? nullptr
                                    : &g_pFreeLists[pHeader->nClass];
        if (pList != nullptr && pList->nCount < kCachedPerClass) {
            pList->pBlocks[pList->nCount++] = pHeader->pBase;
        } else {
            std::free(pHeader->pBase);
        }
    }
    q.nCount = 0;
}

size_t CQuarantineHeap::BlockSize(const void* pStart) {
#if defined(ORVEL_HEAP_KEPT_ORDINARY)
    return malloc_usable_size(const_cast<void*>(pStart));
#else
    return HeaderOf(pStart)->nSize;
#endif
}

bool CQuarantineHeap::FreedByPoison(const void* pAddress, FreedBlock& block) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(pAddress);
    const uintptr_t base = PoisonBase();
    if (address < base || address >= base + kSpan * kSpans) {
        return false;
    }
    const size_t span = (address - base) / kSpan;
    const Quarantine& q = g_quarantine;
    if (span >= q.nCount) {
        return false;
    }
    // The latest block of that span: the poison of an earlier one was overwritten by
    // nothing, but the latest is the likelier reader.
    size_t serial = span;
    while (serial + kSpans < q.nCount) {
        serial += kSpans;
    }
    block = q.pBlocks[serial];
    return true;
}

bool CQuarantineHeap::FreedAt(const void* pAddress, FreedBlock& block) {
    const char* const p = static_cast<const char*>(pAddress);
    const Quarantine& q = g_quarantine;
    for (size_t i = q.nCount; i-- > 0;) {
        const char* const pStart = static_cast<const char*>(q.pBlocks[i].pStart);
        if (p >= pStart && p < pStart + q.pBlocks[i].nSize) {
            block = q.pBlocks[i];
            return true;
        }
    }
    return false;
}

}  // namespace orvel_schedule

#if !defined(ORVEL_HEAP_KEPT_ORDINARY)
// ---- the replaced operators: every form of new and delete of the executable ----

void* operator new(size_t nSize) { return orvel_schedule::AllocateOrThrow(nSize, 0); }
void* operator new[](size_t nSize) { return orvel_schedule::AllocateOrThrow(nSize, 0); }
void* operator new(size_t nSize, const std::nothrow_t&) noexcept {
    return orvel_schedule::Allocate(nSize, 0);
}
void* operator new[](size_t nSize, const std::nothrow_t&) noexcept {
    return orvel_schedule::Allocate(nSize, 0);
}
void* operator new(size_t nSize, std::align_val_t align) {
    return orvel_schedule::AllocateOrThrow(nSize, static_cast<size_t>(align));
}
void* operator new[](size_t nSize, std::align_val_t align) {
    return orvel_schedule::AllocateOrThrow(nSize, static_cast<size_t>(align));
}
void* operator new(size_t nSize, std::align_val_t align, const std::nothrow_t&) noexcept {
    return orvel_schedule::Allocate(nSize, static_cast<size_t>(align));
}
void* operator new[](size_t nSize, std::align_val_t align, const std::nothrow_t&) noexcept {
    return orvel_schedule::Allocate(nSize, static_cast<size_t>(align));
}
void operator delete(void* p) noexcept { orvel_schedule::Free(p); }
void operator delete[](void* p) noexcept { orvel_schedule::Free(p); }
void operator delete(void* p, size_t) noexcept { orvel_schedule::Free(p); }
void operator delete[](void* p, size_t) noexcept { orvel_schedule::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { orvel_schedule::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { orvel_schedule::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { orvel_schedule::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { orvel_schedule::Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { orvel_schedule::Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { orvel_schedule::Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    orvel_schedule::Free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    orvel_schedule::Free(p);
}
#endif  // !ORVEL_HEAP_KEPT_ORDINARY
