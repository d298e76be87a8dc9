// CSingleton<T>: the holder through which the agent finds its process-wide objects.
//
// A class T that derives from CSingleton<T> records itself in m_pInstance when it is
// constructed; any module reads the current object with GetInstance(). For an object
// that several parties share, NewInstance() creates it on first demand and takes a
// reference, and RemoveInstance() releases one and deletes the object with the last.
//
// The statics are weak definitions exported at default visibility, so the dynamic linker
// binds every module of the process to one m_pInstance and one m_nRef per T: the host's
// CConfig recorded by the host is the one the control module reads.
//
// Not thread-safe: nothing here locks. Callers serialise NewInstance and RemoveInstance;
// GetInstance may be called at any time, but its result must not be used after the
// RemoveInstance that deletes the object.

#ifndef ORVEL_INCLUDE_SINGLETON_H_
#define ORVEL_INCLUDE_SINGLETON_H_

#include <cstdint>

template <typename T>
class CSingleton {
public:
    // The base is built before T, so the object is not yet a T here; the conversion is
    // only address arithmetic and the pointer is not used until T is complete.
#if defined(__clang__)
    __attribute__((no_sanitize("vptr")))
#endif
    CSingleton() {
        m_pInstance = static_cast<T*>(this);
    }

    // Leaves m_pInstance and m_nRef alone; clearing them is RemoveInstance's work.
    virtual ~CSingleton() {}

    CSingleton(const CSingleton&) = delete;
    CSingleton& operator=(const CSingleton&) = delete;

    // The current instance, or null. Creates nothing and counts nothing.
    static T* GetInstance() { return m_pInstance; }

    // Creates the instance when there is none, takes one reference and returns it.
    static T* NewInstance() {
        if (m_pInstance == nullptr) {
            m_pInstance = new T();
        }
        ++m_nRef;
        return m_pInstance;
    }

    // Releases one reference; deletes the instance when none is left, including an
    // instance recorded by construction alone with no reference taken.
    static void RemoveInstance() {
        if (m_pInstance == nullptr) {
            return;
        }
        if (m_nRef != 0) {
            --m_nRef;
        }
        if (m_nRef != 0) {
            return;
        }
        delete m_pInstance;
        m_pInstance = nullptr;
    }

    static T* m_pInstance;
    static int32_t m_nRef;
};

template <typename T>
T* CSingleton<T>::m_pInstance = nullptr;

template <typename T>
int32_t CSingleton<T>::m_nRef = 0;

#endif  // ORVEL_INCLUDE_SINGLETON_H_
