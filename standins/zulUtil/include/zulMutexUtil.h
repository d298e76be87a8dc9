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
// capability), with the macros of the module's threadAnnotations.h. The annotations are
// this stand-in's; so are Lock and Unlock.

#ifndef ORVEL_ZULUTIL_MUTEX_UTIL_H_
#define ORVEL_ZULUTIL_MUTEX_UTIL_H_

#include <pthread.h>

#include "threadAnnotations.h"

namespace zul {

class ORVEL_CAPABILITY("mutex") CMutexUtil {
public:
    CMutexUtil();
    ~CMutexUtil();

    CMutexUtil(const CMutexUtil&) = delete;
    CMutexUtil& operator=(const CMutexUtil&) = delete;

    void Lock() ORVEL_ACQUIRE();
    void Unlock() ORVEL_RELEASE();

private:
    pthread_mutex_t m_mutex;
};

class ORVEL_SCOPED_CAPABILITY CMutexLockUtil {
public:
    // REQUIRES: pMutex is not null and outlives this lock.
    explicit CMutexLockUtil(CMutexUtil* pMutex) ORVEL_ACQUIRE(pMutex);
    ~CMutexLockUtil() ORVEL_RELEASE();

    CMutexLockUtil(const CMutexLockUtil&) = delete;
    CMutexLockUtil& operator=(const CMutexLockUtil&) = delete;

private:
    CMutexUtil* const m_pMutex;
};

}  // namespace zul

#endif  // ORVEL_ZULUTIL_MUTEX_UTIL_H_
