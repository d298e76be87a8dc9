// Clang thread-safety annotations.
//
// These macros let clang's -Wthread-safety analysis check at compile time that every
// guarded field is touched only with its mutex held and that mutexes are taken in the
// declared order. With any other compiler they expand to nothing.

#ifndef ORVEL_PLATFORM_THREAD_ANNOTATIONS_H_
#define ORVEL_PLATFORM_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define ORVEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORVEL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ORVEL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ORVEL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ORVEL_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ORVEL_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) ORVEL_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) ORVEL_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) ORVEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ORVEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ORVEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) ORVEL_THREAD_ANNOTATION(assert_capability(x))
#define EXCLUDES(...) ORVEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS ORVEL_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // ORVEL_PLATFORM_THREAD_ANNOTATIONS_H_
