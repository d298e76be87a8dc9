// COrvelControlPrivatePeer: the private state of the switch store as the tests reach it.
//
// Hands out the address of the store's mutex, so that the schedule explorer's reports
// name it by its field whatever the order of the fields.
//
// Thread-safe: it reads an address that is constant while the module lives, and locks
// nothing.

#ifndef ORVEL_TESTS_SUPPORT_PEERS_ORVEL_CONTROL_PRIVATE_PEER_H_
#define ORVEL_TESTS_SUPPORT_PEERS_ORVEL_CONTROL_PRIVATE_PEER_H_

#include "control/orvelControlPrivate.h"
#include "zulMutexUtil.h"

class COrvelControlPrivatePeer {
public:
    static const zul::CMutexUtil* ConfMutex(const COrvelControlPrivate& control) {
        return &control.m_confMutex;
    }
};

#endif  // ORVEL_TESTS_SUPPORT_PEERS_ORVEL_CONTROL_PRIVATE_PEER_H_
