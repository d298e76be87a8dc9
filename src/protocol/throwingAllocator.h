// CThrowingAllocator: the heap allocator under every RapidJSON object of the control module.
//
// RapidJSON 1.1.0's own CrtAllocator hands on the null pointer of a failed malloc, and the
// library then writes through it: a message that arrives while memory runs out would crash
// the host process. This allocator meets RapidJSON's Allocator concept (Malloc, Realloc,
// the static Free, kNeedFree; see rapidjson/allocators.h) over the same C library heap, but
// a failed allocation throws std::bad_alloc, as operator new does. The exception leaves
// the handler call like any other failure to allocate in the module, with nothing
// half-built left behind: RapidJSON's stacks free their blocks on the way out, and the
// memory pools release their chunks.
//
// It is the base allocator of the module's memory pools and the allocator of every parse,
// write and buffer stack; protocol/json.h names the types built on it, and includes this
// header (which needs ORVEL_JSON_LOCAL from there).
//
// Stateless; thread-safe.

#ifndef ORVEL_PROTOCOL_THROWING_ALLOCATOR_H_
#define ORVEL_PROTOCOL_THROWING_ALLOCATOR_H_

#ifndef ORVEL_JSON_LOCAL
#error "include protocol/json.h, which includes this header"
#endif

#include <cstddef>
#include <cstdlib>
#include <new>

class ORVEL_JSON_LOCAL CThrowingAllocator {
public:
    static constexpr bool kNeedFree = true;

    // A new block of size bytes; null for size 0, as RapidJSON expects of an allocator.
    void* Malloc(size_t size) {
        if (size == 0) {
            return nullptr;
        }
        return Checked(std::malloc(size));
    }

    // The block resized to newSize bytes, perhaps moved; newSize 0 frees it and gives null.
    // When it throws, the block is as it was and still the caller's.
    void* Realloc(void* originalPtr, size_t /*originalSize*/, size_t newSize) {
        if (newSize == 0) {
            std::free(originalPtr);
            return nullptr;
        }
        return Checked(std::realloc(originalPtr, newSize));
    }

    static void Free(void* ptr) { std::free(ptr); }

private:
    static void* Checked(void* ptr) {
        if (ptr == nullptr) {
            throw std::bad_alloc();
        }
        return ptr;
    }
};

#endif  // ORVEL_PROTOCOL_THROWING_ALLOCATOR_H_
