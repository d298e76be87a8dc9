// A switch that makes one chosen heap allocation of the test process fail.
//
// The executable that links allocationFailure.cpp defines malloc and realloc, and the
// replaceable operator new and delete, itself: the control module, the utility library,
// the standard library and RapidJSON all bind to them at load time. While armed, they
// count every allocation; the chosen one fails as the heap fails when memory runs out:
// malloc and realloc return null (realloc leaving the block as it was), operator new
// throws std::bad_alloc. All others are passed on to the C library's allocator, or to the
// sanitizer's when the build has one.
//
// A sanitizer whose runtime does not offer its allocator by the interceptor names cannot
// be wrapped; such a build defines no wrappers, and AllocationFailureAvailable() says so.
// ThreadSanitizer links its own operator new and delete, which cannot be replaced and
// do not go through malloc: under it only malloc and realloc fail, and
// AllocationFailureCoversNew() says so.
//
// Meant for one thread: counting and failing are for a call made while no other thread
// allocates (a forked child of a single-threaded test, for instance). Within that call, a
// CAllocationCounting leaves some of its parts out (the host's work around a step of the
// module, say).

#ifndef ORVEL_TESTS_ALLOCATION_ALLOCATION_FAILURE_H_
#define ORVEL_TESTS_ALLOCATION_ALLOCATION_FAILURE_H_

namespace orvel_test {

// False when this build cannot wrap the allocator (see above).
bool AllocationFailureAvailable();

// False when operator new is the sanitizer's and never fails (see above).
bool AllocationFailureCoversNew();

// Starts counting allocations from 0; the nth from now (1 for the next one) fails, and
// only that one. 0 counts without failing.
void ArmAllocationFailure(long n);

// Stops counting and failing. Returns the allocations counted since arming.
long DisarmAllocationFailure();

// True when the armed failure has happened since the last ArmAllocationFailure.
bool AllocationFailureHappened();

// For as long as it lives, the calling thread's allocations are counted (and may fail)
// when bCounted, and are neither counted nor failed when not; then the setting before it
// comes back. Every thread starts counted.
class CAllocationCounting {
public:
    explicit CAllocationCounting(bool bCounted);
    ~CAllocationCounting();

    CAllocationCounting(const CAllocationCounting&) = delete;
    CAllocationCounting& operator=(const CAllocationCounting&) = delete;

private:
    const bool m_bBefore;
};

}  // namespace orvel_test

#endif  // ORVEL_TESTS_ALLOCATION_ALLOCATION_FAILURE_H_
