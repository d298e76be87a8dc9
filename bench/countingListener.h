// CCountingListener: a configuration listener that only counts its notifications.
//
// Not thread-safe: the registry calls it from one run at a time.

#ifndef ORVEL_BENCH_COUNTING_LISTENER_H_
#define ORVEL_BENCH_COUNTING_LISTENER_H_

#include "confMsgHandler.h"

class CCountingListener : public IConfMsgHandler {
public:
    bool OnConfMsg() override {
        ++m_nCalls;
        return true;
    }

    long Calls() const { return m_nCalls; }

private:
    long m_nCalls = 0;
};

#endif  // ORVEL_BENCH_COUNTING_LISTENER_H_
