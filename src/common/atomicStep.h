// Every atomic operation of the module, spelt as one call each.
//
// The module's atomics (the count of runs in progress, the owed release, the registry's
// pending mark) are read and written only through these functions. In an ordinary build
// each is the std::atomic operation itself. In the schedule explorer's build
// (ORVEL_SCHEDULE_ATOMICS) each first calls OrvelAtomicStep with the atomic's address, a
// point at which the explorer may switch threads, as it may at every lock; the explorer
// defines that function.
//
// Thread-safe, as the atomics themselves.

#ifndef ORVEL_COMMON_ATOMIC_STEP_H_
#define ORVEL_COMMON_ATOMIC_STEP_H_

#include <atomic>

#if defined(ORVEL_SCHEDULE_ATOMICS)
// bWrites: the step may change the atomic (a store or a read-modify-write).
void OrvelAtomicStep(const volatile void* pAtomic, bool bWrites);
#endif

namespace orvel_atomic {

inline void Step([[maybe_unused]] const volatile void* pAtomic, [[maybe_unused]] bool bWrites) {
#if defined(ORVEL_SCHEDULE_ATOMICS)
    OrvelAtomicStep(pAtomic, bWrites);
#endif
}

template <typename T>
T Load(const std::atomic<T>& atomic, std::memory_order order = std::memory_order_seq_cst) {
    Step(&atomic, false);
    return atomic.load(order);
}

template <typename T>
void Store(std::atomic<T>& atomic, T value, std::memory_order order = std::memory_order_seq_cst) {
    Step(&atomic, true);
    atomic.store(value, order);
}

template <typename T>
T FetchAdd(std::atomic<T>& atomic, T delta) {
    Step(&atomic, true);
    return atomic.fetch_add(delta);
}

template <typename T>
T FetchSub(std::atomic<T>& atomic, T delta) {
    Step(&atomic, true);
    return atomic.fetch_sub(delta);
}

}  // namespace orvel_atomic

#endif  // ORVEL_COMMON_ATOMIC_STEP_H_
