#include "zulMutexUtil.h"

#include <cstdlib>

namespace zul {

CMutexUtil::CMutexUtil() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (pthread_mutex_init(&m_mutex, &attr) != 0) {
        std::abort();  // a mutex that cannot be made leaves nothing safe to do
    }
    pthread_mutexattr_destroy(&attr);
}

CMutexUtil::~CMutexUtil() { pthread_mutex_destroy(&m_mutex); }

void CMutexUtil::Lock() { pthread_mutex_lock(&m_mutex); }

void CMutexUtil::Unlock() { pthread_mutex_unlock(&m_mutex); }

CMutexLockUtil::CMutexLockUtil(CMutexUtil* pMutex) : m_pMutex(pMutex) { m_pMutex->Lock(); }

CMutexLockUtil::~CMutexLockUtil() { m_pMutex->Unlock(); }

}  // namespace zul
