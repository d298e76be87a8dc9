// zul::CMutexUtil and zul::CMutexLockUtil: the utility library's mutex and its scoped
// lock.
//
// Whether CMutexUtil is re-entrant is the utility library's affair, and the control module
// works either way: no path of it takes a mutex that its own thread already holds. It
// never calls Lock or Unlock itself; it holds a mutex only through a CMutexLockUtil that
// lives to the end of the operation. (The stand-in is re-entrant; built with
// ORVEL_PLAIN_MUTEX it is plain and aborts when a thread locks it twice.)
//
// Both are annotated for clang's thread-safety analysis (a capability and a scoped
// capability).

#ifndef ORVEL_PLATFORM_ZUL_MUTEX_UTIL_H_
#define ORVEL_PLATFORM_ZUL_MUTEX_UTIL_H_

#include <pthread.h>

#include "threadAnnotations.h"

namespace zul {

class CAPABILITY("mutex") CMutexUtil {
public:
    CMutexUtil();
    ~CMutexUtil();

    CMutexUtil(const CMutexUtil&) = delete;
    CMutexUtil& operator=(const CMutexUtil&) = delete;

    void Lock() ACQUIRE();
    void Unlock() RELEASE();

private:
    pthread_mutex_t m_mutex;
};

class SCOPED_CAPABILITY CMutexLockUtil {
public:
    // REQUIRES: pMutex is not null and outlives this lock.
    explicit CMutexLockUtil(CMutexUtil* pMutex) ACQUIRE(pMutex);
    ~CMutexLockUtil() RELEASE();

    CMutexLockUtil(const CMutexLockUtil&) = delete;
    CMutexLockUtil& operator=(const CMutexLockUtil&) = delete;

private:
    CMutexUtil* const m_pMutex;
};

}  // namespace zul

#endif  // ORVEL_PLATFORM_ZUL_MUTEX_UTIL_H_
