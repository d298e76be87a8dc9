// The utility library's mutex and scoped lock as the schedule tests define them: every
// operation goes to the explorer, which keys the mutex's state by its address. The test
// executables export these definitions, so the control module's calls, bound at load
// time, land here instead of in libzulUtil.so.1.

#include <pthread.h>

#include "scheduleExplorer.h"
#include "zulMutexUtil.h"

namespace zul {

CMutexUtil::CMutexUtil() {
    // Kept a valid object, unused: the explorer holds the state.
    pthread_mutex_init(&m_mutex, nullptr);
    orvel_schedule::CScheduleExplorer::OnCreate(this);
}

CMutexUtil::~CMutexUtil() {
    orvel_schedule::CScheduleExplorer::OnDestroy(this);
    pthread_mutex_destroy(&m_mutex);
}

// The analysis cannot see that the explorer's bookkeeping is the lock itself.
void CMutexUtil::Lock() ORVEL_NO_THREAD_SAFETY_ANALYSIS {
    orvel_schedule::CScheduleExplorer::OnLock(this);
}

void CMutexUtil::Unlock() ORVEL_NO_THREAD_SAFETY_ANALYSIS {
    orvel_schedule::CScheduleExplorer::OnUnlock(this);
}

CMutexLockUtil::CMutexLockUtil(CMutexUtil* pMutex) : m_pMutex(pMutex) { m_pMutex->Lock(); }

CMutexLockUtil::~CMutexLockUtil() { m_pMutex->Unlock(); }

}  // namespace zul
