#include "zulStringUtil.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace zul {

long CStringUtil::StringToInt(const std::string& text, bool* pOk, int base) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, base);
    if (pOk != nullptr) {
        const bool bDigits = end != begin;
        const bool bWhole = static_cast<size_t>(end - begin) == text.size();
        *pOk = bDigits && bWhole && errno == 0;
    }
    return value;
}

std::string CStringUtil::IntToString(long value, bool* pOk, int base) {
    if (base < 2 || base > 36) {
        if (pOk != nullptr) {
            *pOk = false;
        }
        return std::string();
    }
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Work on the magnitude as unsigned so that the most negative value converts too.
    unsigned long magnitude =
        value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    char buffer[72];
    size_t pos = sizeof(buffer);
    do {
        buffer[--pos] = kDigits[magnitude % static_cast<unsigned long>(base)];
        magnitude /= static_cast<unsigned long>(base);
    } while (magnitude != 0);
    if (value < 0) {
        buffer[--pos] = '-';
    }
    if (pOk != nullptr) {
        *pOk = true;
    }
    return std::string(buffer + pos, sizeof(buffer) - pos);
}

std::string CStringUtil::stringTrimmed(const std::string& text) {
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

}  // namespace zul
