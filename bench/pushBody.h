// CPushBody: the configuration pushes the benchmarks send.
//
// A push of N string switches: "https_enable" set to "1", then N - 1 switches named
// "switch_name_000000" upwards, so that the names stand in byte-wise order as a server
// that writes from an ordered map sends them. Most values are short numbers; every
// fourth is a URL long enough to live on the heap.
//
// Changing pushes come in a cycle of kChangingCycle generations. Each generation renames
// a tenth of the generated switches relative to the one before it (the cycle's last
// generation counts as the one before its first): generation g renames the switches i
// with i % 10 == g % 10, from "switch_name_000003" to "switch_name_000003_r" or back. The
// names keep their order, and the values stay what they were.
//
// Stateless; thread-safe.

#ifndef ORVEL_BENCH_PUSH_BODY_H_
#define ORVEL_BENCH_PUSH_BODY_H_

#include <string>

class CPushBody {
public:
    static constexpr int kChangingCycle = 20;

    // The name of the i-th generated switch.
    static std::string SwitchName(int i);

    // The name of the i-th generated switch in the given generation of changing pushes.
    // REQUIRES: 0 <= generation < kChangingCycle.
    static std::string ChangingName(int i, int generation);

    // The body {"client_conf":{...}} with nSwitches string members.
    // REQUIRES: nSwitches >= 1.
    static std::string Make(int nSwitches);

    // The same body with the names of the given generation of changing pushes.
    // REQUIRES: nSwitches >= 1, 0 <= generation < kChangingCycle.
    static std::string MakeChanging(int nSwitches, int generation);

private:
    // generation < 0: the names of Make.
    static std::string MakeBody(int nSwitches, int generation);
};

#endif  // ORVEL_BENCH_PUSH_BODY_H_
