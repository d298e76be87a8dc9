// The one place that configures and includes RapidJSON for the reference host.
//
// The host reads its input lines and writes its events with a RapidJSON of its own, as any
// host of the module may: the module's copy is compiled into a namespace of its own at
// hidden visibility, so the two never meet. The host uses the public headers of the module
// only. Its settings are those of the module:
// - std::string support on;
// - every allocation through CHostJsonAllocator, which throws std::bad_alloc when the heap
//   runs out, where RapidJSON's own allocator would hand on a null pointer and write
//   through it;
// - with ORVEL_JSON_HARD_ASSERT (the sanitizer and fuzz builds), RapidJSON's assertions
//   abort, so that an unchecked access shows at once.
// The reading (jsonLine.cpp) is iterative and keeps every number as text, so that no input
// line, however deep or however odd its numbers, can overflow the stack or trip the number
// converter.
//
// Every file of the host that uses RapidJSON includes this header before any of
// RapidJSON's own, and uses the types of host_json below.

#ifndef ORVEL_HOST_HOST_JSON_H_
#define ORVEL_HOST_HOST_JSON_H_

#ifdef RAPIDJSON_RAPIDJSON_H_
#error "hostJson.h must be included before any RapidJSON header"
#endif

#ifndef RAPIDJSON_HAS_STDSTRING
#define RAPIDJSON_HAS_STDSTRING 1
#endif

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(ORVEL_JSON_HARD_ASSERT) && !defined(RAPIDJSON_ASSERT)
#define RAPIDJSON_ASSERT(x) ((x) ? static_cast<void>(0) : std::abort())
#endif

#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

// RapidJSON's Allocator concept (rapidjson/allocators.h) over the C library heap; a failed
// allocation throws std::bad_alloc, as operator new does. Stateless; thread-safe.
class CHostJsonAllocator {
public:
    static constexpr bool kNeedFree = true;

    // A new block of size bytes; null for size 0, as RapidJSON expects of an allocator.
    void* Malloc(size_t size) { return size == 0 ? nullptr : Checked(std::malloc(size)); }

    // The block resized to newSize bytes, perhaps moved; newSize 0 frees it and gives null.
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

namespace host_json {

using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, CHostJsonAllocator>;
using StringBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, CHostJsonAllocator>;
// Writer's default flags, its level stack on the heap.
using Writer =
    rapidjson::Writer<StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, CHostJsonAllocator>;

}  // namespace host_json

#endif  // ORVEL_HOST_HOST_JSON_H_
