// CPushSequencePeer: the process's push sequence as the tests reach it.
//
// Hands out the address of the sequence's lock, so that the schedule explorer's reports
// name it, and puts the sequence back as the process began, so that a schedule that was
// cut off in the middle of a push leaves nothing to the next.
//
// Mutex() is thread-safe: it reads an address that is constant for the process, and locks
// nothing. Reset() is not.

#ifndef ORVEL_TESTS_SUPPORT_PEERS_PUSH_SEQUENCE_PEER_H_
#define ORVEL_TESTS_SUPPORT_PEERS_PUSH_SEQUENCE_PEER_H_

#include "protocol/pushSequence.h"
#include "zulMutexUtil.h"

class CPushSequencePeer {
public:
    static const zul::CMutexUtil* Mutex() { return &CPushSequence::Get().m_sequenceMutex; }

    // No push applies or waits, and no instance has joined.
    // REQUIRES: no other thread is inside the module.
    static void Reset() ORVEL_NO_THREAD_SAFETY_ANALYSIS {
        CPushSequence& sequence = CPushSequence::Get();
        sequence.m_waiting.clear();
        sequence.m_bApplying = false;
        sequence.m_setJoined.clear();
    }
};

#endif  // ORVEL_TESTS_SUPPORT_PEERS_PUSH_SEQUENCE_PEER_H_
