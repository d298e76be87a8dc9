// CEventWriter: the output of orvel-host, one compact JSON object per line.
//
// Every event is written whole and flushed at once, so a reader sees each line as soon
// as the thing it reports has happened. Strings carry their bytes as they are (a NUL
// included) with the escapes of the module's own replies: '"', '\' and control
// characters are escaped, every other byte is written unchanged.
//
// Thread-safe: lines from several threads never interleave.

#ifndef ORVEL_HOST_EVENT_WRITER_H_
#define ORVEL_HOST_EVENT_WRITER_H_

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

class CEventWriter {
public:
    // REQUIRES: pOut outlives the writer.
    explicit CEventWriter(std::FILE* pOut);

    CEventWriter(const CEventWriter&) = delete;
    CEventWriter& operator=(const CEventWriter&) = delete;

    void AddHandler(const std::string& type, bool bAccepted);
    void Init(bool bResult);
    void Send(const std::string& type, const std::string& traceId, const std::string& body,
              int nFirst, int nSecond);
    void Log(int nLevel, const std::string& text);
    void Https(bool bEnabled);
    void OnlineConf(const std::map<std::string, std::string>& conf);
    void Notify(const std::string& listener, unsigned long id);
    void Listener(const std::string& name, unsigned long id);
    void ListenerRemoved(unsigned long id);
    // value is written only when bFound.
    void Switch(const std::string& key, bool bFound, const std::string& value);
    void Undelivered(const std::string& type);
    // lineNumber: the refused input line, counted from 1.
    void Error(unsigned long lineNumber, const std::string& text);
    void RemoveHandler(const std::string& type);
    void Stopped();

private:
    void WriteLine(const std::string& line);

    std::mutex m_mutex;
    std::FILE* const m_pOut;
};

#endif  // ORVEL_HOST_EVENT_WRITER_H_
