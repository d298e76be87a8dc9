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

namespace rapidjson = orvel_rapidjson;

#endif  // ORVEL_PROTOCOL_JSON_H_
