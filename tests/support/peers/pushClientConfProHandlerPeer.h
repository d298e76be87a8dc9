// CPushClientConfProHandlerPeer: the private state of the push handler as the tests reach
// it.
//
// Hands out the addresses of its push queue's mutexes, so that the schedule explorer's
// reports name each by its field.
//
// Thread-safe: it reads addresses that are constant while the handler lives, and locks
// nothing.

#ifndef ORVEL_TESTS_SUPPORT_PEERS_PUSH_CLIENT_CONF_PRO_HANDLER_PEER_H_
#define ORVEL_TESTS_SUPPORT_PEERS_PUSH_CLIENT_CONF_PRO_HANDLER_PEER_H_

#include "protocol/pushClientConfProHandler.h"
#include "protocol/pushQueue.h"
#include "zulMutexUtil.h"

class CPushClientConfProHandlerPeer {
public:
    static const zul::CMutexUtil* QueueMutex(const CPushClientConfProHandler& handler) {
        return &handler.m_pQueue->m_queueMutex;
    }
    static const zul::CMutexUtil* OwnerMutex(const CPushClientConfProHandler& handler) {
        return &handler.m_pQueue->m_ownerMutex;
    }
};

#endif  // ORVEL_TESTS_SUPPORT_PEERS_PUSH_CLIENT_CONF_PRO_HANDLER_PEER_H_
