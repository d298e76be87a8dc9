#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "zulGetTickClock.h"

namespace {

// Seconds since boot as the kernel reports them, with 10 ms resolution.
double ProcUptime() {
    std::ifstream in("/proc/uptime");
    double seconds = -1;
    in >> seconds;
    return seconds;
}

TEST(GetTickClockTest, CountsMillisecondsSinceBoot) {
    const double before = ProcUptime();
    const uint64_t ms = zul::CGetTickClock::GetOsClock();
    const double after = ProcUptime();
    ASSERT_GT(before, 0);
    // /proc/uptime truncates to 10 ms; allow for that and for the reads around the call.
    EXPECT_GE(static_cast<double>(ms), before * 1000 - 50);
    EXPECT_LE(static_cast<double>(ms), after * 1000 + 50);
}

}  // namespace
