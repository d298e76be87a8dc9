// CAfterRunWork: work that a call made from inside a listener leaves to the end of the
// registry run in progress on its thread.
//
// A module call that must not run under the live table's lock (a push, whose host calls may
// wait for any thread of the host) queues itself with QueueAfterRun and returns. The run
// does the work once it has released its lock, on its own thread, before OnWork returns,
// an exception of a listener included. The registry knows nothing of what the work is.
//
// Thread-safe: the queue of work belongs to the run's thread.

#ifndef ORVEL_LISTENER_AFTER_RUN_H_
#define ORVEL_LISTENER_AFTER_RUN_H_

#include <exception>

class CAfterRunWork {
public:
    CAfterRunWork() = default;
    CAfterRunWork(const CAfterRunWork&) = delete;
    CAfterRunWork& operator=(const CAfterRunWork&) = delete;

    // Does the work; returns the first exception it met, and throws none.
    virtual std::exception_ptr RunAfter() = 0;

protected:
    ~CAfterRunWork() = default;

private:
    friend bool QueueAfterRun(CAfterRunWork* pWork);
    friend class CAfterRunQueue;

    // The next work left to the same run; set while queued.
    CAfterRunWork* m_pNext = nullptr;
};

// Queues pWork for the end of the innermost registry run in progress on the calling thread
// and returns true; false, queueing nothing, when no run is in progress on this thread.
// Allocates nothing.
// REQUIRES: pWork is in no queue and outlives the call of its RunAfter.
__attribute__((visibility("hidden"))) bool QueueAfterRun(CAfterRunWork* pWork);

#endif  // ORVEL_LISTENER_AFTER_RUN_H_
