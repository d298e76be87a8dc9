// COrvelControlPrivatePeer: the private state of the switch store as the tests reach it.
//
// Hands out the address of the store's mutex, so that the schedule explorer's reports
// name it by its field whatever the order of the fields, and the push handler that a
// started module registered.
//
// Thread-safe: it reads fields that are constant while the module runs (a mutex's address,
// the handler pointer between Init and UnInit) and locks nothing.

#ifndef ORVEL_TESTS_SUPPORT_PEERS_ORVEL_CONTROL_PRIVATE_PEER_H_
#define ORVEL_TESTS_SUPPORT_PEERS_ORVEL_CONTROL_PRIVATE_PEER_H_

#include "control/orvelControlPrivate.h"
#include "zulMutexUtil.h"

class CPushClientConfProHandler;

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

#endif  // ORVEL_TESTS_SUPPORT_PEERS_ORVEL_CONTROL_PRIVATE_PEER_H_
