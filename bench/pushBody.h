// CPushBody: the configuration pushes the benchmarks send.
//
// A push of N string switches: "https_enable" set to "1", then N - 1 switches named
// "switch_name_000000" upwards, so that the names stand in byte-wise order as a server
// that writes from an ordered map sends them. Most values are short numbers; every
// fourth is a URL long enough to live on the heap.
//
// Stateless; thread-safe.

#ifndef ORVEL_BENCH_PUSH_BODY_H_
#define ORVEL_BENCH_PUSH_BODY_H_

#include <string>

class CPushBody {
public:
    // The name of the i-th generated switch.
    static std::string SwitchName(int i);

    // The body {"client_conf":{...}} with nSwitches string members.
    // REQUIRES: nSwitches >= 1.
    static std::string Make(int nSwitches);
};

#endif  // ORVEL_BENCH_PUSH_BODY_H_
