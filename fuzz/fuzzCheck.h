// FUZZ_CHECK: the one way a fuzz target reports a finding.
//
// A failed check prints what was expected and aborts, so that libFuzzer records the input
// as a crash and the run fails.

#ifndef ORVEL_FUZZ_FUZZ_CHECK_H_
#define ORVEL_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, what)                                                                \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, #cond, \
                         what);                                                               \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

#endif  // ORVEL_FUZZ_FUZZ_CHECK_H_
