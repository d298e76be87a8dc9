// CJsonHelper: the JSON reading shared by the message handlers.
//
// ParseBody is the one parse routine of both handlers. It accepts exactly what RapidJSON's
// default Parse(text, length) accepts, but it never recurses per nesting level and never
// converts a number: a number is recorded as a number value whose value is not to be
// used, since the handlers only ever look at a number's type. So no body, however deep or
// however odd its numbers, can overflow the stack or trip the number converter.
//
// Stateless; thread-safe.

#ifndef ORVEL_PROTOCOL_JSON_HELPER_H_
#define ORVEL_PROTOCOL_JSON_HELPER_H_

#include <string>

#include "protocol/json.h"

class ORVEL_JSON_LOCAL CJsonHelper {
public:
    // Parses the whole body, by its length, into doc. True when the body is one JSON
    // value surrounded by nothing but white space; false otherwise, with doc null.
    static bool ParseBody(const std::string& body, rapidjson::Document& doc);

    // The string value of the first member named key (compared over its full length),
    // taken up to its first NUL; the empty string when doc holds a parse error, its root
    // is not an object, or the member is missing or not a string.
    static std::string GetStringByKey(
        const rapidjson::GenericDocument<rapidjson::UTF8<char>,
                                         rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>,
                                         rapidjson::CrtAllocator>& doc,
        const std::string& key);
};

#endif  // ORVEL_PROTOCOL_JSON_HELPER_H_
