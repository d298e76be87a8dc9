#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "threadAnnotations.h"
#include "zulMutexUtil.h"

namespace {

using zul::CMutexLockUtil;
using zul::CMutexUtil;

// Long enough for a thread that is not blocked to get the lock; a pass never depends on it.
constexpr std::chrono::milliseconds kGrace(50);

// Starts a thread that takes the mutex and raises a flag once it holds it.
class Contender {
public:
    explicit Contender(CMutexUtil* pMutex)
        : m_thread([this, pMutex] {
              CMutexLockUtil lock(pMutex);
              m_bAcquired = true;
          }) {}
    ~Contender() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    bool Acquired() const { return m_bAcquired; }
    void Join() { m_thread.join(); }

private:
    std::atomic<bool> m_bAcquired{false};
    std::thread m_thread;
};

#if !defined(ORVEL_PLAIN_MUTEX)

// Takes the mutex twice on this thread and runs the checks at each depth. A re-entrant
// lock is what the analysis cannot follow, so it is switched off here alone.
template <typename F1, typename F2>
void LockTwice(CMutexUtil* pMutex, F1 whileTwice, F2 whileOnce) ORVEL_NO_THREAD_SAFETY_ANALYSIS {
    CMutexLockUtil outer(pMutex);
    {
        CMutexLockUtil inner(pMutex);
        whileTwice();
    }
    whileOnce();
}

TEST(MutexUtilTest, OtherThreadWaitsUntilEveryLevelIsReleased) {
    CMutexUtil mutex;
    std::unique_ptr<Contender> pContender;
    LockTwice(
        &mutex,
        [&] {
            pContender.reset(new Contender(&mutex));
            std::this_thread::sleep_for(kGrace);
            EXPECT_FALSE(pContender->Acquired());
        },
        [&] {
            std::this_thread::sleep_for(kGrace);
            EXPECT_FALSE(pContender->Acquired());  // one level is still held
        });
    pContender->Join();
    EXPECT_TRUE(pContender->Acquired());
}

#else

void LockTwice(CMutexUtil* pMutex) ORVEL_NO_THREAD_SAFETY_ANALYSIS {
    CMutexLockUtil outer(pMutex);
    CMutexLockUtil inner(pMutex);
}

TEST(MutexUtilTest, PlainMutexAbortsWhenItsThreadLocksItAgain) {
    CMutexUtil mutex;
    EXPECT_DEATH(LockTwice(&mutex), "locked again by the thread that holds it");
}

#endif

TEST(MutexUtilTest, OtherThreadWaitsForTheHolder) {
    CMutexUtil mutex;
    std::unique_ptr<Contender> pContender;
    {
        CMutexLockUtil lock(&mutex);
        pContender.reset(new Contender(&mutex));
        std::this_thread::sleep_for(kGrace);
        EXPECT_FALSE(pContender->Acquired());
    }
    pContender->Join();
    EXPECT_TRUE(pContender->Acquired());
}

}  // namespace
