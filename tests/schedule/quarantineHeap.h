// The heap of the schedule explorer's executables: operator new and delete replaced, so
// that a block freed during a schedule is kept (quarantined) until the schedule has ended
// and a thread that goes on using it is caught instead of corrupting the next schedule.
//
// Each quarantined block is filled with a pointer of its own into a reserved region that is
// never mapped: a pointer, a virtual table or a container node read from the freed block
// and then followed faults there, and the fault's address names the block. The explorer's
// fault handler (scheduleExplorer.cpp) turns that fault into a "freed object in use" report
// of the running schedule. Plain values read from a freed block (a flag, a count) go
// unseen here; the explorer also checks the address of every lock and atomic step against
// the freed objects that a scenario named.
//
// Outside a schedule every block is freed at once, as by the ordinary heap.
//
// Thread-safe as the explorer is: during a schedule only the thread that holds the
// explorer's baton allocates or frees; outside one, the driving thread alone.

#ifndef ORVEL_TESTS_SCHEDULE_QUARANTINE_HEAP_H_
#define ORVEL_TESTS_SCHEDULE_QUARANTINE_HEAP_H_

#include <cstddef>

// ThreadSanitizer's runtime defines operator new and delete itself, and they cannot be
// replaced there: that build keeps the ordinary heap (ORVEL_HEAP_KEPT_ORDINARY), and freed
// objects go unseen but by their mutexes and atomic steps.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVEL_HEAP_KEPT_ORDINARY 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ORVEL_HEAP_KEPT_ORDINARY 1
#endif

namespace orvel_schedule {

struct FreedBlock {
    const void* pStart;
    size_t nSize;
    long nSerial;  // its place among the blocks freed in this schedule, from 0
};

class CQuarantineHeap {
public:
    // Keeps the blocks freed from now on, until Release.
    static void Begin();
    // Frees every kept block and keeps none from now on.
    static void Release();
    // The size asked for when the live block at pStart was allocated by operator new.
    // REQUIRES: pStart is the start of such a block.
    static size_t BlockSize(const void* pStart);
    // The quarantined block whose poison a faulting address lies in; false when it lies in
    // none.
    static bool FreedByPoison(const void* pAddress, FreedBlock& block);
    // The quarantined block that holds pAddress; false when none does.
    static bool FreedAt(const void* pAddress, FreedBlock& block);
};

}  // namespace orvel_schedule

#endif  // ORVEL_TESTS_SCHEDULE_QUARANTINE_HEAP_H_
