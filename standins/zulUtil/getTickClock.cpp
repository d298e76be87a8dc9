#include "zulGetTickClock.h"

#include <time.h>

namespace zul {

uint64_t CGetTickClock::GetOsClock() {
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(now.tv_sec) * 1000U +
           static_cast<uint64_t>(now.tv_nsec) / 1000000U;
}

}  // namespace zul
