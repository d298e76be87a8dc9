/*
 * Adds one per notification and returns true to the caller.
 */
#include "countingListener.h"

bool CCountingListener::OnConfMsg() {
    ++m_nCalls;
    return true;
}
