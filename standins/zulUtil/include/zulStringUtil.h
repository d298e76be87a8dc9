// zul::CStringUtil: number conversion and trimming of the utility library.
//
// Static operations only; thread-safe.
//
// The module relies on the decimal value of a number text (base 10, no flag asked for),
// the decimal digits of a positive number and a copy without white space at either end;
// the finer behaviour written below is this stand-in's.

#ifndef ORVEL_ZULUTIL_STRING_UTIL_H_
#define ORVEL_ZULUTIL_STRING_UTIL_H_

#include <string>

namespace zul {

class CStringUtil {
public:
    // strtol semantics in the given base (leading white space and a sign allowed): the
    // value of the leading number, 0 for text that holds none. *pOk, when asked for, is
    // true only when the whole text is one number within range.
    static long StringToInt(const std::string& text, bool* pOk, int base);

    // The digits of value in base 2 to 36, with a leading '-' for a negative value.
    // *pOk, when asked for, is false (and the result empty) for any other base.
    static std::string IntToString(long value, bool* pOk, int base);

    // A copy of text without the white space (the isspace set) at either end.
    static std::string stringTrimmed(const std::string& text);
};

}  // namespace zul

#endif  // ORVEL_ZULUTIL_STRING_UTIL_H_
