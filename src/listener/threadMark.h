// CThreadMark: a mark, kept for as long as the object lives, that the calling thread is
// inside an operation of one owner (a registry's run, a handler's push).
//
// A module call made from inside that operation on the same thread (a listener that
// withdraws, causes a push or stops the module; a host that delivers a push from inside
// the push's own call) checks the mark instead of locking again a mutex that the thread
// already holds, so the module works with a plain, non-re-entrant utility mutex. A mark
// may carry a pointer to what the operation shares with such calls, kept on the
// operation's stack (a run's count of registry releases handed to it, a push's queue of
// nested pushes). Marks form a chain per thread, innermost first, since one operation may
// call into another owner's. Each kind of operation keeps its own chain head, a
// thread_local pointer, so the data behind one chain's marks has one type.
//
// Thread-safe: a chain belongs to its thread. The mark is removed when the object is
// destroyed, an exception included.

#ifndef ORVEL_LISTENER_THREAD_MARK_H_
#define ORVEL_LISTENER_THREAD_MARK_H_

class CThreadMark {
public:
    // Puts a mark of pOwner, carrying pData (may be null), at the head of the chain *ppHead.
    // REQUIRES: *ppHead is a thread_local head, and marks are destroyed innermost first.
    CThreadMark(const CThreadMark** ppHead, const void* pOwner, void* pData = nullptr)
        : m_ppHead(ppHead), m_pOwner(pOwner), m_pData(pData), m_pOuter(*ppHead) {
        *m_ppHead = this;
    }
    ~CThreadMark() { *m_ppHead = m_pOuter; }

    CThreadMark(const CThreadMark&) = delete;
    CThreadMark& operator=(const CThreadMark&) = delete;

    // The innermost mark of pOwner in the chain starting at pHead, or null.
    static const CThreadMark* Find(const CThreadMark* pHead, const void* pOwner) {
        for (const CThreadMark* pMark = pHead; pMark != nullptr; pMark = pMark->m_pOuter) {
            if (pMark->m_pOwner == pOwner) {
                return pMark;
            }
        }
        return nullptr;
    }

    // True when the chain starting at pHead holds a mark of pOwner.
    static bool Holds(const CThreadMark* pHead, const void* pOwner) {
        return Find(pHead, pOwner) != nullptr;
    }

    void* Data() const { return m_pData; }

private:
    const CThreadMark** const m_ppHead;
    const void* const m_pOwner;
    void* const m_pData;
    const CThreadMark* const m_pOuter;
};

#endif  // ORVEL_LISTENER_THREAD_MARK_H_
