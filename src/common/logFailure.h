// LogFailure: how the control module reports a failure it finds.
//
// Each failure is one fixed short English text, without request data, written alone to
// the host's log at the error level. The logger is fetched anew at every call, never kept.
// Kept out of the module's exports, like the rest of its internals.
//
// Thread-safe, as the logger is.

#ifndef ORVEL_COMMON_LOG_FAILURE_H_
#define ORVEL_COMMON_LOG_FAILURE_H_

#include "common/logLevels.h"
#include "zulLogMessage.h"

__attribute__((visibility("hidden"))) inline void LogFailure(const char* text) {
    zul::CLogMessage::GetInstance()->WriteLogMessage(text, kLogLevelError);
}

#endif  // ORVEL_COMMON_LOG_FAILURE_H_
