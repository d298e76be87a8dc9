// zul::CGetTickClock of another agent's utility library.

#ifndef FOREIGN_ZUL_GET_TICK_CLOCK_H_
#define FOREIGN_ZUL_GET_TICK_CLOCK_H_

namespace zul {

class CGetTickClock {
public:
    // Milliseconds since the system started.
    static unsigned long long GetOsClock();
};

}  // namespace zul

#endif  // FOREIGN_ZUL_GET_TICK_CLOCK_H_
