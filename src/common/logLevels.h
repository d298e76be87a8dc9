// The two log levels that the control module writes at.
//
// The utility library fixes the values, 2 for every failure and 4 for the one
// informational line; the names of zul::ZulLogLevel's values are each utility library's
// own, so the module names the levels by value.

#ifndef ORVEL_COMMON_LOG_LEVELS_H_
#define ORVEL_COMMON_LOG_LEVELS_H_

// By the include path alone, so that an agent's own zulLogMessage.h wins over ours.
#include <zulLogMessage.h>

constexpr zul::ZulLogLevel kLogLevelError = static_cast<zul::ZulLogLevel>(2);
constexpr zul::ZulLogLevel kLogLevelInfo = static_cast<zul::ZulLogLevel>(4);

#endif  // ORVEL_COMMON_LOG_LEVELS_H_
