// The atomic step of a module built with ORVEL_SCHEDULE_ATOMICS (common/atomicStep.h): every
// atomic operation of the module is a scheduling point of the explorer, just before it.

#include "scheduleExplorer.h"

void OrvelAtomicStep(const volatile void* pAtomic, bool bWrites) {
    orvel_schedule::CScheduleExplorer::OnAtomic(pAtomic, bWrites);
}
