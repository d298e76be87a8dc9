// zul::CMutexUtil and zul::CMutexLockUtil of another agent's utility library: a plain
// mutex, not re-entrant and without thread-safety annotations. A thread that locks it a
// second time is stopped with a message instead of hanging.

#ifndef FOREIGN_ZUL_MUTEX_UTIL_H_
#define FOREIGN_ZUL_MUTEX_UTIL_H_

#include <pthread.h>

namespace zul {

class CMutexUtil {
public:
    CMutexUtil();
    ~CMutexUtil();

    void Lock();
    void Unlock();

private:
    CMutexUtil(const CMutexUtil&);
    CMutexUtil& operator=(const CMutexUtil&);

    pthread_mutex_t m_mutex;
};

class CMutexLockUtil {
public:
    explicit CMutexLockUtil(CMutexUtil* pMutex) : m_pMutex(pMutex) { m_pMutex->Lock(); }
    ~CMutexLockUtil() { m_pMutex->Unlock(); }

private:
    CMutexLockUtil(const CMutexLockUtil&);
    CMutexLockUtil& operator=(const CMutexLockUtil&);

    CMutexUtil* m_pMutex;
};

}  // namespace zul

#endif  // FOREIGN_ZUL_MUTEX_UTIL_H_
