// zul::CMutexUtil and zul::CMutexLockUtil: the utility library's mutex and its scoped
// lock.
//
// CMutexUtil is re-entrant: a thread that holds it may lock it again and must unlock it
// as often. The control module never calls Lock or Unlock itself; it holds a mutex only
// through a CMutexLockUtil that lives to the end of the operation.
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
