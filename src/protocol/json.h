// The one place that configures and includes RapidJSON for the control module.
//
// Every translation unit that uses RapidJSON includes this header before any of
// RapidJSON's own, so that its settings (std::string support, the assertion policy, the
// namespace) are the same everywhere. Builds that define ORVEL_JSON_HARD_ASSERT turn
// RapidJSON's assertions into an abort, so that an unchecked access on odd input shows at
// once.
//
// RapidJSON is compiled into a namespace of the module's own, orvel_rapidjson, at hidden
// visibility: its inline functions, template instances and tables stay inside the module
// and are never exported. A host that carries a RapidJSON of its own, perhaps configured
// differently (another pointer layout, other flags), exports its copies with its symbols;
// were the module's copies the same symbols, the loader would bind the module to the
// host's. The code goes on writing rapidjson::, an alias of the private namespace.
// Functions of the module that take RapidJSON types are ORVEL_JSON_LOCAL for the same
// reason.
//
// The module uses RapidJSON only through the types of orvel_json below, never through
// RapidJSON's defaults (rapidjson::Document, StringBuffer, Reader, Writer<...>): all of
// them allocate through CThrowingAllocator, so a failed allocation throws std::bad_alloc
// where the defaults would write through a null pointer.

#ifndef ORVEL_PROTOCOL_JSON_H_
#define ORVEL_PROTOCOL_JSON_H_

#ifdef RAPIDJSON_RAPIDJSON_H_
#error "protocol/json.h must be included before any RapidJSON header"
#endif

#define RAPIDJSON_NAMESPACE orvel_rapidjson
#define RAPIDJSON_NAMESPACE_BEGIN namespace orvel_rapidjson __attribute__((visibility("hidden"))) {
#define RAPIDJSON_NAMESPACE_END }

// Kept out of the module's exports, as RapidJSON's own code is.
#define ORVEL_JSON_LOCAL __attribute__((visibility("hidden")))

#ifndef RAPIDJSON_HAS_STDSTRING
#define RAPIDJSON_HAS_STDSTRING 1
#endif

#if defined(ORVEL_JSON_HARD_ASSERT) && !defined(RAPIDJSON_ASSERT)
#include <cstdlib>
#define RAPIDJSON_ASSERT(x) ((x) ? static_cast<void>(0) : std::abort())
#endif

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "protocol/throwingAllocator.h"

namespace rapidjson = orvel_rapidjson;

namespace orvel_json {

// The pool of a document's values, or of a buffer's text; it may start in a caller's
// buffer and takes further chunks from the heap.
using PoolAllocator = rapidjson::MemoryPoolAllocator<CThrowingAllocator>;
using Value = rapidjson::GenericValue<rapidjson::UTF8<>, PoolAllocator>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, PoolAllocator, CThrowingAllocator>;
using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, CThrowingAllocator>;
using StringBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, PoolAllocator>;
// Writer's default flags, its level stack on the heap.
template <typename OutputStream>
using Writer =
    rapidjson::Writer<OutputStream, rapidjson::UTF8<>, rapidjson::UTF8<>, CThrowingAllocator>;

}  // namespace orvel_json

#endif  // ORVEL_PROTOCOL_JSON_H_
