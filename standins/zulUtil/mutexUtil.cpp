#include "zulMutexUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zul {

namespace {

// The stand-in is re-entrant by default. Built with ORVEL_PLAIN_MUTEX it is a plain mutex
// that checks its owner instead, so that a path taking a mutex its own thread already
// holds stops the process at once rather than hanging it, as a plain mutex would.
#if defined(ORVEL_PLAIN_MUTEX)
constexpr int kMutexType = PTHREAD_MUTEX_ERRORCHECK;
#else
constexpr int kMutexType = PTHREAD_MUTEX_RECURSIVE;
#endif

}  // namespace

CMutexUtil::CMutexUtil() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, kMutexType);
    if (pthread_mutex_init(&m_mutex, &attr) != 0) {
        std::abort();  // a mutex that cannot be made leaves nothing safe to do
    }
    pthread_mutexattr_destroy(&attr);
}

CMutexUtil::~CMutexUtil() { pthread_mutex_destroy(&m_mutex); }

void CMutexUtil::Lock() {
    if (pthread_mutex_lock(&m_mutex) == EDEADLK) {
        std::fputs("zul::CMutexUtil: locked again by the thread that holds it\n", stderr);
        std::abort();
    }
}

void CMutexUtil::Unlock() { pthread_mutex_unlock(&m_mutex); }

CMutexLockUtil::CMutexLockUtil(CMutexUtil* pMutex) : m_pMutex(pMutex) { m_pMutex->Lock(); }

CMutexLockUtil::~CMutexLockUtil() { m_pMutex->Unlock(); }

}  // namespace zul
