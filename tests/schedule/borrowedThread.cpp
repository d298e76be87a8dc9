#include "borrowedThread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__linux__)
#include <asm/prctl.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVEL_FIBERS_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define ORVEL_FIBERS_OFF 1
#endif
#endif
#if !defined(__x86_64__) || !defined(__linux__)
#define ORVEL_FIBERS_OFF 1
#endif

namespace orvel_schedule {

#if !defined(ORVEL_FIBERS_OFF)

extern "C" {
// Save the callee-saved registers, MXCSR and the x87 control word on the running stack,
// store the stack pointer in *pSave, load pNext as the stack pointer, set the thread
// pointer to nThreadPointer (by the instruction, or by arch_prctl where the kernel does not
// allow it), and restore what that stack holds. A new fiber's stack holds
// orvel_fiber_start as its return address, with the entry in r13 and its argument in r12.
void orvel_fiber_switch_wrfs(void** pSave, void* pNext, unsigned long nThreadPointer);
void orvel_fiber_switch_prctl(void** pSave, void* pNext, unsigned long nThreadPointer);
void orvel_fiber_start();
}

asm(R"(
    .text
    .p2align 4
    .globl orvel_fiber_switch_wrfs
    .hidden orvel_fiber_switch_wrfs
    .type orvel_fiber_switch_wrfs, @function
orvel_fiber_switch_wrfs:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    wrfsbase %rdx
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size orvel_fiber_switch_wrfs, .-orvel_fiber_switch_wrfs

    .p2align 4
    .globl orvel_fiber_switch_prctl
    .hidden orvel_fiber_switch_prctl
    .type orvel_fiber_switch_prctl, @function
orvel_fiber_switch_prctl:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    movq %rdx, %rsi
    movl $0x1002, %edi
    movl $158, %eax
    syscall
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size orvel_fiber_switch_prctl, .-orvel_fiber_switch_prctl

    .p2align 4
    .globl orvel_fiber_start
    .hidden orvel_fiber_start
    .type orvel_fiber_start, @function
orvel_fiber_start:
    movq %r12, %rdi
    andq $-16, %rsp
    call *%r13
    ud2
    .size orvel_fiber_start, .-orvel_fiber_start
)");

namespace {

constexpr size_t kStackSize = size_t{1} << 20;  // touched pages only are committed
constexpr size_t kGuard = 4096;

bool WrfsAllowed() {
    static const bool bAllowed = (getauxval(AT_HWCAP2) & 2) != 0;  // HWCAP2_FSGSBASE
    return bAllowed;
}

unsigned long ThreadPointerOfCaller() {
    unsigned long value = 0;
    syscall(SYS_arch_prctl, ARCH_GET_FS, &value);
    return value;
}

}  // namespace

bool CBorrowedThread::Supported() {
    const char* wanted = std::getenv("ORVEL_SCHEDULE_FIBERS");
    return wanted != nullptr && std::strcmp(wanted, "1") == 0;
}

CBorrowedThread::CBorrowedThread(void (*entry)(long), long nArg) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(m_nWakeFd) != 0) {
        std::perror("schedule explorer: pipe");
        std::abort();
    }
    unsigned long nThreadPointer = 0;
    m_thread = std::thread([&nThreadPointer, ready, this] {
        nThreadPointer = ThreadPointerOfCaller();
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) {
            std::abort();
        }
        Park();
    });
    char byte = 0;
    while (read(ready[0], &byte, 1) != 1) {
        // interrupted: read on
    }
    close(ready[0]);
    close(ready[1]);

    m_nStackSize = kStackSize;
    void* const pMap = mmap(nullptr, m_nStackSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (pMap == MAP_FAILED) {
        std::perror("schedule explorer: mmap");
        std::abort();
    }
    mprotect(pMap, kGuard, PROT_NONE);  // an overflow faults instead of writing below
    m_pStackBase = pMap;
    // The frame orvel_fiber_switch_* pops: the MXCSR and x87 word, r15, r14, r13 (the
    // entry), r12 (its argument), rbx, rbp, then the return address.
    unsigned long* pTop =
        reinterpret_cast<unsigned long*>(static_cast<char*>(pMap) + m_nStackSize) - 2;
    *--pTop = reinterpret_cast<unsigned long>(&orvel_fiber_start);
    *--pTop = 0;                                       // rbp
    *--pTop = 0;                                       // rbx
    *--pTop = static_cast<unsigned long>(nArg);        // r12
    *--pTop = reinterpret_cast<unsigned long>(entry);  // r13
    *--pTop = 0;                                       // r14
    *--pTop = 0;                                       // r15
    *--pTop = (0x037FUL << 32) | 0x1F80;               // x87 control word, MXCSR
    m_context.pStack = pTop;
    m_context.nThreadPointer = nThreadPointer;
}

CBorrowedThread::~CBorrowedThread() {
    if (m_bAbandoned) {
        m_thread.detach();  // parked for ever, as the fiber stands
        return;
    }
    close(m_nWakeFd[1]);  // the parked thread reads the end and leaves
    m_thread.join();
    close(m_nWakeFd[0]);
    munmap(m_pStackBase, m_nStackSize);
}

void CBorrowedThread::Park() {
    char byte = 0;
    while (read(m_nWakeFd[0], &byte, 1) < 0) {
        // interrupted: wait on
    }
}

void CBorrowedThread::SaveCurrentThreadPointer(FiberContext& context) {
    context.nThreadPointer = ThreadPointerOfCaller();
}

void CBorrowedThread::Switch(FiberContext& from, const FiberContext& to) {
    if (WrfsAllowed()) {
        orvel_fiber_switch_wrfs(&from.pStack, to.pStack, to.nThreadPointer);
    } else {
        orvel_fiber_switch_prctl(&from.pStack, to.pStack, to.nThreadPointer);
    }
}

#else  // fibers off: the explorer passes a baton between OS threads

bool CBorrowedThread::Supported() { return false; }
CBorrowedThread::CBorrowedThread(void (*)(long), long) { std::abort(); }
CBorrowedThread::~CBorrowedThread() {
    (void)m_pStackBase;  // never made here
    (void)m_nStackSize;
    (void)m_nWakeFd;
}
void CBorrowedThread::Park() {}
void CBorrowedThread::SaveCurrentThreadPointer(FiberContext&) { std::abort(); }
void CBorrowedThread::Switch(FiberContext&, const FiberContext&) { std::abort(); }

#endif

}  // namespace orvel_schedule
