// CThreadMark: a mark, kept for as long as the object lives, that the calling thread is
// inside an operation of one owner (a registry's run, a handler's push).
//
// A module call made from inside that operation on the same thread (a listener that
// withdraws, or causes a push) checks the mark instead of locking again a mutex that the
// thread already holds, so the module works with a plain, non-re-entrant utility mutex.
// Marks form a chain per thread, innermost first, since one operation may call into
// another owner's. Each kind of operation keeps its own chain head, a thread_local
// pointer.
//
// Thread-safe: a chain belongs to its thread. The mark is removed when the object is
// destroyed, an exception included.

#ifndef ORVEL_LISTENER_THREAD_MARK_H_
#define ORVEL_LISTENER_THREAD_MARK_H_

class CThreadMark {
public:
    // Puts a mark of pOwner at the head of the chain *ppHead.
    // REQUIRES: *ppHead is a thread_local head, and marks are destroyed innermost first.
    CThreadMark(const CThreadMark** ppHead, const void* pOwner)
        : m_ppHead(ppHead), m_pOwner(pOwner), m_pOuter(*ppHead) {
        *m_ppHead = this;
    }
    ~CThreadMark() { *m_ppHead = m_pOuter; }

    CThreadMark(const CThreadMark&) = delete;
    CThreadMark& operator=(const CThreadMark&) = delete;

    // True when the chain starting at pHead holds a mark of pOwner.
    static bool Holds(const CThreadMark* pHead, const void* pOwner) {
        for (const CThreadMark* pMark = pHead; pMark != nullptr; pMark = pMark->m_pOuter) {
            if (pMark->m_pOwner == pOwner) {
                return true;
            }
        }
        return false;
    }

private:
    const CThreadMark** const m_ppHead;
    const void* const m_pOwner;
    const CThreadMark* const m_pOuter;
};

#endif  // ORVEL_LISTENER_THREAD_MARK_H_
