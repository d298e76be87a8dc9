// The one place that configures and includes RapidJSON for the control module.
//
// Every translation unit that uses RapidJSON includes this header instead of RapidJSON's
// own, so that its settings (std::string support, the assertion policy) are the same
// everywhere. Builds that define ORVEL_JSON_HARD_ASSERT turn RapidJSON's assertions into
// an abort, so that an unchecked access on odd input shows at once.

#ifndef ORVEL_PROTOCOL_JSON_H_
#define ORVEL_PROTOCOL_JSON_H_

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

#endif  // ORVEL_PROTOCOL_JSON_H_
