// The control module's lock order, all of it, stated once. This header holds no code and
// need not be included: it is where the order is written down.
//
// A thread that holds a lock of the module takes only locks further down this list:
//   1. registry.m_handlerMutex    the live table's lock, held by a run for its whole length
//                                 (so also by whatever a listener calls)
//   2. the push sequence's lock   CPushSequence::m_sequenceMutex, process-wide; held to
//                                 queue or take a push, to join or leave, and around a
//                                 push's calls of its instance's switch store, so that a
//                                 stop, which takes it first, waits for them
//   3. store.m_confMutex          COrvelControlPrivate's switch store; held by the stop for
//                                 the rest of its length
//   4. registry.m_addMutex, registry.m_freeMutex
//                                 the registry's pending tables, under 1 or alone, never
//                                 both at once
//      the release lock           CConfMsgHandlerMgr::ReleaseMutex(), process-wide; taken
//                                 to take or release a registry reference (the stop takes
//                                 it under 3), to look up the registry for a push's
//                                 notification, and by a run's end alone
// Nothing is taken under a lock of rank 4.
//
// No lock of the module is held around a call to the host but two: the transmitter's
// RemoveHandler runs under 3 at the stop, and OnConfMsg() under 1 (so whatever a listener
// calls runs under it too, except a push's host calls, which wait for the run to end).

#ifndef ORVEL_COMMON_LOCK_ORDER_H_
#define ORVEL_COMMON_LOCK_ORDER_H_
#endif  // ORVEL_COMMON_LOCK_ORDER_H_
