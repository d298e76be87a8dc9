// CHostCallGate: holds one host call in flight, at the point where a test's hook calls
// Hold, until the test opens the gate, so that other threads can act meanwhile.
//
// Every wait gives up after kHangGuard and fails the test, so that a module that makes
// two threads wait on each other fails instead of hanging, and the threads are let go.
//
// Thread-safe: Hold runs on the host call's thread, the rest on the test's.

#ifndef ORVEL_TESTS_SUPPORT_HOST_CALL_GATE_H_
#define ORVEL_TESTS_SUPPORT_HOST_CALL_GATE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace orvel_test {

// Far longer than any wait of a test takes when nothing is stuck.
constexpr std::chrono::seconds kHangGuard(10);

// Waits for future; false (and a failure naming what) when kHangGuard passed first.
template <typename Future>
bool AwaitOrFail(Future& future, const char* what) {
    if (future.wait_for(kHangGuard) == std::future_status::ready) {
        return true;
    }
    ADD_FAILURE() << "waited " << kHangGuard.count() << " s for " << what;
    return false;
}

class CHostCallGate {
public:
    // The first call holds its thread until Open (or kHangGuard); later calls pass.
    void Hold() {
        if (m_bHeldOnce.exchange(true)) {
            return;
        }
        m_held.set_value();
        if (m_opened.wait_for(kHangGuard) != std::future_status::ready) {
            ADD_FAILURE() << "a held host call waited " << kHangGuard.count() << " s to go on";
        }
    }

    // Waits until a thread is held; false, with a failure, after kHangGuard.
    bool AwaitHeld() { return AwaitOrFail(m_heldFuture, "a host call to be held"); }

    // Lets the held thread go on (or the next one pass at once). Called once.
    void Open() { m_open.set_value(); }

private:
    std::atomic<bool> m_bHeldOnce{false};
    std::promise<void> m_held;
    std::future<void> m_heldFuture = m_held.get_future();
    std::promise<void> m_open;
    std::shared_future<void> m_opened = m_open.get_future().share();
};

}  // namespace orvel_test

#endif  // ORVEL_TESTS_SUPPORT_HOST_CALL_GATE_H_
