// zul::CGetTickClock: the utility library's tick clock.
//
// Static operations only; thread-safe.
//
// The module relies on a count of milliseconds since the operating system started; the
// finer behaviour written below is this stand-in's.

#ifndef ORVEL_ZULUTIL_GET_TICK_CLOCK_H_
#define ORVEL_ZULUTIL_GET_TICK_CLOCK_H_

#include <cstdint>

namespace zul {

class CGetTickClock {
public:
    // Milliseconds since the machine started, time spent suspended included.
    static uint64_t GetOsClock();
};

}  // namespace zul

#endif  // ORVEL_ZULUTIL_GET_TICK_CLOCK_H_
