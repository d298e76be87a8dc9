// Another agent's utility library, as small as the control module's test of it allows.

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "zulFileUtil.h"
#include "zulGetTickClock.h"
#include "zulLogMessage.h"
#include "zulMutexUtil.h"
#include "zulStringUtil.h"

namespace zul {

CLogMessage::CLogMessage() {
    snprintf(m_szPrefix, sizeof m_szPrefix, "[foreign agent]");
    pthread_mutex_init(&m_lock, 0);
}

CLogMessage::~CLogMessage() { pthread_mutex_destroy(&m_lock); }

void CLogMessage::WriteLogMessage(const std::string& text, ZulLogLevel level) {
    pthread_mutex_lock(&m_lock);
    SLogEntry entry = {level, text};
    m_vecJournal.push_back(entry);
    pthread_mutex_unlock(&m_lock);
}

int CLogMessage::log(ZulLogLevel level, const char* file, int line, const char* format, ...) {
    (void)file;
    (void)line;
    char text[1024];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    WriteLogMessage(text, level);
    return n;
}

std::vector<SLogEntry> CLogMessage::TakeEntries() {
    pthread_mutex_lock(&m_lock);
    std::vector<SLogEntry> entries;
    entries.swap(m_vecJournal);
    pthread_mutex_unlock(&m_lock);
    return entries;
}

CMutexUtil::CMutexUtil() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CMutexUtil::~CMutexUtil() { pthread_mutex_destroy(&m_mutex); }

void CMutexUtil::Lock() {
    const int rc = pthread_mutex_lock(&m_mutex);
    if (rc != 0) {
        fprintf(stderr, "zul::CMutexUtil::Lock: %s\n", strerror(rc));
        abort();
    }
}

void CMutexUtil::Unlock() {
    const int rc = pthread_mutex_unlock(&m_mutex);
    if (rc != 0) {
        fprintf(stderr, "zul::CMutexUtil::Unlock: %s\n", strerror(rc));
        abort();
    }
}

long CStringUtil::StringToInt(const std::string& text, bool* pOk, int base) {
    errno = 0;
    char* end = 0;
    const long value = strtol(text.c_str(), &end, base);
    if (pOk != 0) {
        *pOk = errno == 0 && end != text.c_str() && *end == '\0';
    }
    return value;
}

std::string CStringUtil::IntToString(long value, bool* pOk, int base) {
    if (pOk != 0) {
        *pOk = base == 10;
    }
    char text[32];
    snprintf(text, sizeof text, "%ld", value);
    return text;
}

std::string CStringUtil::stringTrimmed(const std::string& text) {
    const char* const space = " \t\r\n\v\f";
    const std::string::size_type first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string CStringUtil::ToUpper(const std::string& text) {
    std::string upper(text);
    for (std::string::size_type i = 0; i < upper.size(); ++i) {
        if (upper[i] >= 'a' && upper[i] <= 'z') {
            upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
        }
    }
    return upper;
}

bool CFileUtil::IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CFileUtil::IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CFileUtil::ReadOffsetFile(const std::string& path, long offset, long& length,
                               std::string& content, bool bReplace) {
    if (offset < 0 || length < 0) {
        return false;
    }
    FILE* file = fopen(path.c_str(), "rb");
    if (file == 0) {
        return false;
    }
    std::string bytes(static_cast<std::string::size_type>(length), '\0');
    const bool ok = fseek(file, offset, SEEK_SET) == 0;
    const size_t n = ok ? fread(&bytes[0], 1, bytes.size(), file) : 0;
    const bool failed = !ok || ferror(file) != 0;
    fclose(file);
    if (failed) {
        return false;
    }
    bytes.resize(n);
    if (bReplace) {
        content = bytes;
    } else {
        content += bytes;
    }
    length = static_cast<long>(n);
    return true;
}

unsigned long long CGetTickClock::GetOsClock() {
    struct timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
           static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
}

}  // namespace zul
