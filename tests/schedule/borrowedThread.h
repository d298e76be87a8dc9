// CBorrowedThread: a scenario thread of the schedule explorer run as a fiber on the driving
// thread's CPU, with the identity of an OS thread of its own. The OS thread is made for its
// thread-local storage (and pthread_self, errno, the C++ runtime's exception state) and then
// parked; the fiber runs on a stack of its own with the thread pointer (x86-64's FS base)
// set to that thread's. A hand-over between two scenario threads is then a switch of
// registers and stack in user space, not a wake-up of one OS thread and a sleep of another
// (the explorer's threads run one at a time, so nothing is lost), and every thread_local of
// the module, the world and the explorer stays per scenario thread.
//
// Only on x86-64 Linux and outside the sanitizers, which follow each OS thread's stack and
// would take a fiber for a corrupt one, and only when ORVEL_SCHEDULE_FIBERS=1 asks for
// them (for long runs): Supported() says. Otherwise the explorer runs OS threads passing a
// baton, the default, since one run of the explorer's own tests in fibers on a loaded
// machine once stopped with the baton held by another thread, not yet explained.
//
// Not thread-safe: the explorer's driving thread makes and destroys them, and only the
// holder of the explorer's baton switches.

#ifndef ORVEL_TESTS_SCHEDULE_BORROWED_THREAD_H_
#define ORVEL_TESTS_SCHEDULE_BORROWED_THREAD_H_

#include <cstddef>
#include <thread>

namespace orvel_schedule {

// A saved context: the stack pointer where a switch left it, and the thread pointer.
struct FiberContext {
    void* pStack = nullptr;
    unsigned long nThreadPointer = 0;
};

class CBorrowedThread {
public:
    // True when fibers can run here (see the top of this file).
    static bool Supported();

    // Makes the parked OS thread and the fiber's stack; the fiber's first switch-in calls
    // entry(nArg), which must never return.
    CBorrowedThread(void (*entry)(long), long nArg);
    // REQUIRES: the fiber is not running. Ends the parked thread (its thread-local storage
    // is freed) and frees the stack, unless Abandon was called.
    ~CBorrowedThread();
    CBorrowedThread(const CBorrowedThread&) = delete;
    CBorrowedThread& operator=(const CBorrowedThread&) = delete;

    // The fiber stopped for good where it stood: its stack and its OS thread are left as
    // they are (what lives there may still be pointed at) and never freed.
    void Abandon() { m_bAbandoned = true; }

    FiberContext& Context() { return m_context; }

    // The calling OS thread's own context, to come back to.
    static void SaveCurrentThreadPointer(FiberContext& context);

    // Saves the running context in from and goes on in to.
    static void Switch(FiberContext& from, const FiberContext& to);

private:
    void Park();

    // Constant after construction.
    std::thread m_thread;
    void* m_pStackBase = nullptr;
    size_t m_nStackSize = 0;

    // Touched by the driving thread, and by the parked thread before it parks.
    FiberContext m_context;
    bool m_bAbandoned = false;
    int m_nWakeFd[2] = {-1, -1};  // the parked thread waits for the end on this pipe
};

}  // namespace orvel_schedule

#endif  // ORVEL_TESTS_SCHEDULE_BORROWED_THREAD_H_
