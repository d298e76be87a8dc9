// CCountingListener: a configuration listener that only counts its notifications.
//
// OnConfMsg is defined in its own file, so that a floor that calls it (as the registry
// does, through the interface) makes a call as the registry must, and the compiler cannot
// put the count in the floor's loop instead.
//
// Not thread-safe: the registry calls it from one run at a time.

#ifndef ORVEL_BENCH_COUNTING_LISTENER_H_
#define ORVEL_BENCH_COUNTING_LISTENER_H_

#include "confMsgHandler.h"

class CCountingListener : public IConfMsgHandler {
public:
    bool OnConfMsg() override;

    long Calls() const { return m_nCalls; }

private:
    long m_nCalls = 0;
};

#endif  // ORVEL_BENCH_COUNTING_LISTENER_H_
