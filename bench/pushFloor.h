// CPushFloor: the least work that applying one push of client configuration needs.
//
// Any implementation reads the body, builds one configuration map from its
// "client_conf" and hands that map to the host's online configuration; it reads
// "https_enable", writes the level-4 line and sets the host's HTTP client; it tells the
// listeners; and it keeps the map, since lookups answer from it until the next push, and
// frees the one it replaces. The floor does exactly that, through the same host and logger
// calls as the module, and nothing else: no lock, no registry. It reads the body in one
// pass of RapidJSON's SAX reader over a copy of it, decoded in place, and builds the map
// straight from the reader's events, with no document. The copy is freed once the map is
// built, as the module frees its document: freeing a large block makes the C library
// merge the small blocks freed before it, and where the next map's nodes come from
// decides a good part of a large push's time. So does the freeing of the map replaced, a
// push old and out of the caches, up to a fifth of a push of 100000 switches.
//
// Not thread-safe: one push at a time.

#ifndef ORVEL_BENCH_PUSH_FLOOR_H_
#define ORVEL_BENCH_PUSH_FLOOR_H_

#include <map>
#include <string>

#include "confMsgHandler.h"

class CPushFloor {
public:
    using ConfMap = std::map<std::string, std::string>;

    // Reads text, a copy of the body that it decodes in place, and fills conf from the
    // string members of its first "client_conf" object, each name and value up to its
    // first NUL, the first of equal names winning. text is spent afterwards.
    // REQUIRES: text is a well-formed push; conf is empty.
    static void Build(std::string& text, ConfMap& conf);

    // The host's online configuration receives conf, the HTTPS switch is applied from it
    // and pListener, when not null, is told.
    static void Apply(const ConfMap& conf, IConfMsgHandler* pListener);

    // Build and Apply, then the map kept in place of the one the last Push kept, which is
    // freed; returns how many switches it holds.
    static size_t Push(const std::string& body, IConfMsgHandler* pListener);
};

#endif  // ORVEL_BENCH_PUSH_FLOOR_H_
