// CThreadMark<Data>: a mark, kept for as long as the object lives, that the calling thread
// is inside an operation of one owner (a registry's run).
//
// A module call made from inside that operation on the same thread (a listener that
// withdraws, causes a push or stops the module) checks the mark instead of locking again a
// mutex that the thread already holds, so the module works with a plain, non-re-entrant
// utility mutex. A mark carries a pointer to what the operation shares with such calls,
// kept on the operation's stack. Marks form a chain per thread, innermost first. Each kind
// of operation keeps its own chain head, a thread_local pointer, and its own Data type.
//
// Thread-safe: a chain belongs to its thread. The mark is removed when the object is
// destroyed, an exception included.

#ifndef ORVEL_LISTENER_THREAD_MARK_H_
#define ORVEL_LISTENER_THREAD_MARK_H_

template <typename Data>
class CThreadMark {
public:
    // Puts a mark of pOwner, carrying pData, at the head of the chain *ppHead.
    // REQUIRES: *ppHead is a thread_local head, and marks are destroyed innermost first.
    CThreadMark(const CThreadMark** ppHead, const void* pOwner, Data* pData)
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

    Data* GetData() const { return m_pData; }

private:
    const CThreadMark** const m_ppHead;
    const void* const m_pOwner;
    Data* const m_pData;
    const CThreadMark* const m_pOuter;
};

#endif  // ORVEL_LISTENER_THREAD_MARK_H_
