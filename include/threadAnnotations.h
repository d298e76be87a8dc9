// Clang thread-safety annotations.
//
// These macros let clang's -Wthread-safety analysis check at compile time that every
// guarded field is touched only with its mutex held and that mutexes are taken in the
// declared order. With any other compiler they expand to nothing.
//
// The first group declares a mutex type and its scoped lock; the stand-in's
// zulMutexUtil.h uses it. The second annotates what the module's zul::CMutexUtil members
// guard. It is live only when the utility library's mutex is a capability, as the
// stand-in's says by defining ORVEL_ZUL_MUTEX_IS_CAPABILITY; with an agent's zulMutexUtil.h
// that carries no capability annotation it expands to nothing, since clang would reject
// guards on a mutex it does not know as one.

#ifndef ORVEL_THREAD_ANNOTATIONS_H_
#define ORVEL_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define ORVEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORVEL_THREAD_ANNOTATION(x)
#endif

#define ORVEL_CAPABILITY(x) ORVEL_THREAD_ANNOTATION(capability(x))
#define ORVEL_SCOPED_CAPABILITY ORVEL_THREAD_ANNOTATION(scoped_lockable)
#define ORVEL_ACQUIRE(...) ORVEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ORVEL_RELEASE(...) ORVEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ORVEL_NO_THREAD_SAFETY_ANALYSIS ORVEL_THREAD_ANNOTATION(no_thread_safety_analysis)

// By the include path alone, so that an agent's own zulMutexUtil.h wins over ours.
#include <zulMutexUtil.h>

#if defined(ORVEL_ZUL_MUTEX_IS_CAPABILITY)
#define ORVEL_GUARD_ANNOTATION(x) ORVEL_THREAD_ANNOTATION(x)
#else
#define ORVEL_GUARD_ANNOTATION(x)
#endif

#define ORVEL_GUARDED_BY(x) ORVEL_GUARD_ANNOTATION(guarded_by(x))
#define ORVEL_PT_GUARDED_BY(x) ORVEL_GUARD_ANNOTATION(pt_guarded_by(x))
#define ORVEL_ACQUIRED_BEFORE(...) ORVEL_GUARD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ORVEL_ACQUIRED_AFTER(...) ORVEL_GUARD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ORVEL_REQUIRES(...) ORVEL_GUARD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ORVEL_ASSERT_CAPABILITY(x) ORVEL_GUARD_ANNOTATION(assert_capability(x))
#define ORVEL_EXCLUDES(...) ORVEL_GUARD_ANNOTATION(locks_excluded(__VA_ARGS__))

#endif  // ORVEL_THREAD_ANNOTATIONS_H_
