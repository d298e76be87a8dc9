// DeliverFramings: the framings a body fuzz target delivers each input in.
//
// A handler reads its body whole, by its length, so the bytes around a body's JSON value
// decide its outcome as much as the value does. Each input is delivered four times: as it
// is; behind a whole byte-order mark, which changes nothing; followed by a raw NUL and
// more text; and behind a partial mark. The last two must be refused as parse errors.
//
// Not thread-safe: it drives the one fake host.

#ifndef ORVEL_FUZZ_FRAMING_CHECK_H_
#define ORVEL_FUZZ_FRAMING_CHECK_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fakeHost.h"
#include "fuzzCheck.h"
#include "referenceBody.h"

namespace orvel_fuzz {

// Calls deliver(framed) for body and each framing of it; deliver checks each delivery's
// whole outcome against the reference reading and leaves it in the fake host. Between
// deliveries, checks (FUZZ_CHECK) that a whole mark in front leaves the log lines and
// effects() as body alone did, unless body is empty (then it is no longer so) or starts
// with a mark already (then the second one is no white space); and that each malformed
// variant that must be refused logs parseError alone, at level 2, and leaves effects()
// empty. effects() returns what the last delivery made the module do besides logging
// (replies sent, configuration applied), comparable with == and empty for nothing.
template <typename Deliver, typename Effects>
void DeliverFramings(const std::string& body, size_t n, const char* parseError, Deliver deliver,
                     Effects effects) {
    const orvel_test::CFakeHost& host = orvel_test::CFakeHost::Get();
    deliver(body);
    const std::vector<orvel_test::LogEntry> logsAlone = host.Logs();
    const auto effectsAlone = effects();

    deliver(kByteOrderMark + body);
    if (!body.empty() && !StartsWithByteOrderMark(body)) {
        FUZZ_CHECK(host.Logs() == logsAlone, "a whole mark changes no log line");
        FUZZ_CHECK(effects() == effectsAlone, "a whole mark changes what is done");
    }

    // A raw NUL and more text after the root, or a partial mark in front (unless it
    // completes a mark that the body starts with), make a parse error.
    const std::vector<orvel_test::LogEntry> refused = {orvel_test::LogEntry{2, parseError}};
    for (const auto& variant : MalformedVariants(body, n)) {
        deliver(variant.first);
        if (variant.second) {
            FUZZ_CHECK(host.Logs() == refused,
                       "a NUL after the root or a partial mark is a parse error");
            FUZZ_CHECK(effects() == decltype(effectsAlone)(), "a parse error does nothing");
        }
    }
}

}  // namespace orvel_fuzz

#endif  // ORVEL_FUZZ_FRAMING_CHECK_H_
