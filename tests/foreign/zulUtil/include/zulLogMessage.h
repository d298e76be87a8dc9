// zul::CLogMessage of another agent's utility library: a logger of another layout (a
// virtual destructor, a prefix buffer, its own lock and an in-memory journal), other level
// names, and results of its own. Only the values 2 and 4 and the three operations that the
// control module calls are the same as ours.
//
// Thread-safe. The journal keeps every entry until TakeEntries() hands them out.

#ifndef FOREIGN_ZUL_LOG_MESSAGE_H_
#define FOREIGN_ZUL_LOG_MESSAGE_H_

#include <pthread.h>

#include <string>
#include <vector>

namespace zul {

enum ZulLogLevel {
    ZUL_LEVEL_TRACE = 0,
    ZUL_LEVEL_NOTICE = 1,
    ZUL_LEVEL_ERR = 2,
    ZUL_LEVEL_WARNING = 3,
    ZUL_LEVEL_INFORMATION = 4,
    ZUL_LEVEL_VERBOSE = 7,
};

struct SLogEntry {
    int nLevel;
    std::string strText;
};

class CLogMessage {
public:
    static CLogMessage* GetInstance() {
        static CLogMessage s_instance;
        return &s_instance;
    }

    void WriteLogMessage(const std::string& text, ZulLogLevel level);
    int log(ZulLogLevel level, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    std::vector<SLogEntry> TakeEntries();

private:
    CLogMessage();
    virtual ~CLogMessage();
    CLogMessage(const CLogMessage&);
    CLogMessage& operator=(const CLogMessage&);

    char m_szPrefix[48];
    pthread_mutex_t m_lock;
    std::vector<SLogEntry> m_vecJournal;
};

}  // namespace zul

#endif  // FOREIGN_ZUL_LOG_MESSAGE_H_
