// COrvelControlPrivatePeer and CPushClientConfProHandlerPeer: the private state of the
// switch store and of the push handler as the schedule tests reach it.
//
// They hand out the addresses of the mutex fields, by name, so that the explorer's
// reports name each mutex by its field whatever the order of the fields, and the push
// handler that a started module registered.
//
// Thread-safe: they read fields that are constant while the module runs (a mutex's
// address, the handler pointer between Init and UnInit) and lock nothing.

#ifndef ORVEL_TESTS_SCHEDULE_SCHEDULE_PEERS_H_
#define ORVEL_TESTS_SCHEDULE_SCHEDULE_PEERS_H_

#include "control/orvelControlPrivate.h"
#include "protocol/pushClientConfProHandler.h"
#include "protocol/pushQueue.h"
#include "zulMutexUtil.h"

class COrvelControlPrivatePeer {
public:
    static const zul::CMutexUtil* ConfMutex(const COrvelControlPrivate& control) {
        return &control.m_confMutex;
    }

    // The push handler that Init registered; null before Init and after UnInit.
    static const CPushClientConfProHandler* PushHandler(const COrvelControlPrivate& control) {
        return control.m_pPushClientConfHandler;
    }
};

class CPushClientConfProHandlerPeer {
public:
    static const zul::CMutexUtil* QueueMutex(const CPushClientConfProHandler& handler) {
        return &handler.m_pQueue->m_queueMutex;
    }
    static const zul::CMutexUtil* OwnerMutex(const CPushClientConfProHandler& handler) {
        return &handler.m_pQueue->m_ownerMutex;
    }
};

#endif  // ORVEL_TESTS_SCHEDULE_SCHEDULE_PEERS_H_
