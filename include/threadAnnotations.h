// Clang thread-safety annotations.
//
// These macros let clang's -Wthread-safety analysis check at compile time that every
// guarded field is touched only with its mutex held and that mutexes are taken in the
// declared order. With any other compiler, or with ORVEL_NO_THREAD_ANNOTATIONS defined,
// they expand to nothing.
//
// The header stands alone: it declares no mutex and includes none. The stand-in's
// zulMutexUtil.h includes it to mark zul::CMutexUtil as a capability; with an agent's
// zulMutexUtil.h that carries no such mark, the guards below are only attributes that
// clang checks when -Wthread-safety is on.

#ifndef ORVEL_THREAD_ANNOTATIONS_H_
#define ORVEL_THREAD_ANNOTATIONS_H_

#if defined(__clang__) && !defined(ORVEL_NO_THREAD_ANNOTATIONS)
#define ORVEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORVEL_THREAD_ANNOTATION(x)
#endif

// A mutex type and its scoped lock.
#define ORVEL_CAPABILITY(x) ORVEL_THREAD_ANNOTATION(capability(x))
#define ORVEL_SCOPED_CAPABILITY ORVEL_THREAD_ANNOTATION(scoped_lockable)
#define ORVEL_ACQUIRE(...) ORVEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ORVEL_RELEASE(...) ORVEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ORVEL_NO_THREAD_SAFETY_ANALYSIS ORVEL_THREAD_ANNOTATION(no_thread_safety_analysis)

// What a mutex guards, and in which order mutexes are taken.
#define ORVEL_GUARDED_BY(x) ORVEL_THREAD_ANNOTATION(guarded_by(x))
#define ORVEL_PT_GUARDED_BY(x) ORVEL_THREAD_ANNOTATION(pt_guarded_by(x))
#define ORVEL_ACQUIRED_BEFORE(...) ORVEL_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ORVEL_ACQUIRED_AFTER(...) ORVEL_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ORVEL_REQUIRES(...) ORVEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ORVEL_ASSERT_CAPABILITY(x) ORVEL_THREAD_ANNOTATION(assert_capability(x))
#define ORVEL_EXCLUDES(...) ORVEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

#endif  // ORVEL_THREAD_ANNOTATIONS_H_
