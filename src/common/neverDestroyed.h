// NeverDestroyed<T>: a process-wide object in static storage that is made on first use and
// never destroyed.
//
// The module's process-wide locks and its push sequence are used by a stop, and a host may
// stop the module while the process exits, after the destructors of static objects have
// begun; an object that is never destroyed is still there. It lives in static storage, not
// on the heap, so that making it allocates nothing.
//
// Thread-safe: the first use makes the object once (a function-local static), whatever
// threads call at once.

#ifndef ORVEL_COMMON_NEVER_DESTROYED_H_
#define ORVEL_COMMON_NEVER_DESTROYED_H_

#include <new>
#include <utility>

template <typename T>
class NeverDestroyed {
public:
    template <typename... Args>
    explicit NeverDestroyed(Args&&... args) {
        new (m_storage) T(std::forward<Args>(args)...);
    }

    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& Get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

#endif  // ORVEL_COMMON_NEVER_DESTROYED_H_
