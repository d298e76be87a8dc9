// CPushFloor: the least work that applying one push of client configuration needs.
//
// Any implementation parses the body, builds one configuration map from its
// "client_conf" and hands that map to the host's online configuration; it reads
// "https_enable", writes the level-4 line and sets the host's HTTP client; and it tells
// the listeners. The floor does exactly that, through the same host and logger calls as
// the module, and nothing else: no store, no lock, no registry.
//
// Thread-safe as the host contracts it calls are: one push at a time.

#ifndef ORVEL_BENCH_PUSH_FLOOR_H_
#define ORVEL_BENCH_PUSH_FLOOR_H_

#include <map>
#include <string>

#include "confMsgHandler.h"

class CPushFloor {
public:
    using ConfMap = std::map<std::string, std::string>;

    // Parses body and fills conf from its "client_conf" object, first of equal names
    // winning. REQUIRES: body is a well-formed push; conf is empty.
    static void Build(const std::string& body, ConfMap& conf);

    // The host's online configuration receives conf, the HTTPS switch is applied from it
    // and pListener, when not null, is told.
    static void Apply(const ConfMap& conf, IConfMsgHandler* pListener);

    // Build and Apply, and the map discarded; returns how many switches it held.
    static size_t Push(const std::string& body, IConfMsgHandler* pListener);
};

#endif  // ORVEL_BENCH_PUSH_FLOOR_H_
