// zul::CLogMessage: the process-wide logger of the utility library.
//
// One object per process, reached through GetInstance(), which is defined inline here and
// so compiled into every module that logs; its function-local static is exported at
// default visibility, so all modules share one logger. By default every entry is one
// line on stderr with time, level and text. A host may install a sink that receives the
// level and text of every entry instead.
//
// Contract and stand-in: the module relies on GetInstance(), WriteLogMessage, log and the
// level values 2 and 4, nothing more. The other level names and values, the sink, the
// stderr form and the object's layout are this stand-in's own; an agent's logger has its
// own, and the module is compiled against the agent's header then.
//
// Thread-safe: entries from several threads are written one at a time. A sink must not
// log itself.

#ifndef ORVEL_ZULUTIL_LOG_MESSAGE_H_
#define ORVEL_ZULUTIL_LOG_MESSAGE_H_

#include <functional>
#include <mutex>
#include <string>

namespace zul {

enum ZulLogLevel {
    ZUL_LOG_FATAL = 1,
    ZUL_LOG_ERROR = 2,  // every failure the control module reports
    ZUL_LOG_WARN = 3,
    ZUL_LOG_INFO = 4,  // the control module's one informational line
    ZUL_LOG_DEBUG = 5,
};

class CLogMessage {
public:
    using Sink = std::function<void(ZulLogLevel level, const std::string& text)>;

    static CLogMessage* GetInstance() {
        static CLogMessage s_logger;
        return &s_logger;
    }

    CLogMessage(const CLogMessage&) = delete;
    CLogMessage& operator=(const CLogMessage&) = delete;

    // Writes one entry holding text as it is.
    bool WriteLogMessage(const std::string& text, ZulLogLevel level);

    // Writes one entry holding the printf-style formatted text; file and line appear in
    // the stderr form only.
    bool log(ZulLogLevel level, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    // Replaces the sink; an empty sink restores the stderr form. Stand-in only: the hosts
    // and tests of this tree capture the log with it.
    void SetSink(Sink sink);

private:
    // GetInstance() constructs the one object and registers its destruction.
    CLogMessage();
    ~CLogMessage();

    // Stand-in only, from here on.
    void Emit(ZulLogLevel level, const char* file, int line, const std::string& text);

    std::mutex m_mutex;
    Sink m_sink;  // guarded by m_mutex
};

}  // namespace zul

#endif  // ORVEL_ZULUTIL_LOG_MESSAGE_H_
