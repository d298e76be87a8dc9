// zul::CStringUtil of another agent's utility library, with default arguments of its own.

#ifndef FOREIGN_ZUL_STRING_UTIL_H_
#define FOREIGN_ZUL_STRING_UTIL_H_

#include <string>

namespace zul {

class CStringUtil {
public:
    static long StringToInt(const std::string& text, bool* pOk = 0, int base = 10);
    static std::string IntToString(long value, bool* pOk = 0, int base = 10);
    static std::string stringTrimmed(const std::string& text);
    static std::string ToUpper(const std::string& text);
};

}  // namespace zul

#endif  // FOREIGN_ZUL_STRING_UTIL_H_
