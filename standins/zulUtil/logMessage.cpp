#include "zulLogMessage.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

namespace zul {

CLogMessage::CLogMessage() {}

CLogMessage::~CLogMessage() {}

bool CLogMessage::WriteLogMessage(const std::string& text, ZulLogLevel level) {
    Emit(level, nullptr, 0, text);
    return true;
}

bool CLogMessage::log(ZulLogLevel level, const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed < 0) {
        va_end(args);
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    Emit(level, file, line, std::string(buffer.data(), static_cast<size_t>(needed)));
    return true;
}

void CLogMessage::SetSink(Sink sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

void CLogMessage::Emit(ZulLogLevel level, const char* file, int line, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sink) {
        m_sink(level, text);
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    if (file != nullptr) {
        std::fprintf(stderr, "%s.%03ld [%d] %s:%d %s\n", stamp, now.tv_nsec / 1000000L,
                     static_cast<int>(level), file, line, text.c_str());
    } else {
        std::fprintf(stderr, "%s.%03ld [%d] %s\n", stamp, now.tv_nsec / 1000000L,
                     static_cast<int>(level), text.c_str());
    }
}

}  // namespace zul
