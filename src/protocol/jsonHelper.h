// CJsonHelper: the JSON reading shared by the message handlers.
//
// ParseBody and ParseBodyInPlace are the one reading of both handlers: the request's,
// whose small document lives in a pool on the stack, and the push's, read in place in a
// copy of the body, so that a large document copies no name or value. Each reads the
// body whole, by its length, with RapidJSON's default grammar: one JSON value, and after
// it nothing but JSON white space; any other byte there, a raw NUL included, fails the
// parse (RapidJSON's own reader would take the NUL for the end of the text). A UTF-8
// byte-order mark at the start is skipped only when whole; a partial one fails the parse.
// Neither recurses per nesting level or converts a number: a number is recorded as a
// number value whose value is not to be used, since the handlers only ever look at a
// number's type. So no body, however deep or however odd its numbers, can overflow the
// stack or trip the number converter.
//
// Stateless; thread-safe.

#ifndef ORVEL_PROTOCOL_JSON_HELPER_H_
#define ORVEL_PROTOCOL_JSON_HELPER_H_

#include <string>

#include "protocol/json.h"

class ORVEL_JSON_LOCAL CJsonHelper {
public:
    // Parses the whole body, by its length, into doc. True when the body, after a whole
    // byte-order mark if it starts with one, is one JSON value surrounded by nothing but
    // JSON white space; false otherwise, with doc null.
    static bool ParseBody(const std::string& body, orvel_json::Document& doc);

    // ParseBody's reading, in place: the document's names and strings point into body,
    // whose bytes the reading rewrites, so that none of them is copied. Same result.
    // REQUIRES: body outlives doc's use and is not changed meanwhile.
    static bool ParseBodyInPlace(std::string& body, orvel_json::Document& doc);

    // The string value of the first member named key (compared over its full length),
    // taken up to its first NUL; the empty string when doc holds a parse error, its root
    // is not an object, or the member is missing or not a string.
    static std::string GetStringByKey(const orvel_json::Document& doc, const std::string& key);
};

#endif  // ORVEL_PROTOCOL_JSON_HELPER_H_
