// CEventWriter: the output of orvel-host, one compact JSON object per line.
//
// Every event is written whole and flushed at once, so a reader sees each line as soon
// as the thing it reports has happened. Strings carry their bytes as they are (a NUL
// included) with the escapes of the module's own replies: '"', '\' and control
// characters are escaped, every other byte is written unchanged.
//
// While an input line is being carried out (SetLine), every event names it as "line":N,
// right after "event": the module's log lines, sends and the rest that the line causes,
// so that each can be matched to its line. Events outside a line (the start, the stop, the
// demo script) carry no "line".
//
// Thread-safe: lines from several threads never interleave. The current input line is
// one for all threads; orvel-host carries out its lines on one thread.

#ifndef ORVEL_HOST_EVENT_WRITER_H_
#define ORVEL_HOST_EVENT_WRITER_H_

#include <atomic>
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

    // Events from here on name input line lineNumber (counted from 1); 0: no line.
    void SetLine(unsigned long lineNumber);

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
    // The refused input line; its number is the one SetLine gave.
    void Error(const std::string& text);
    void RemoveHandler(const std::string& type);
    void Stopped();

private:
    unsigned long Line() const;
    void WriteLine(const std::string& line);

    // Constant after construction.
    std::FILE* const m_pOut;

    std::atomic<unsigned long> m_nLine{0};  // the input line in progress, 0 for none
    std::mutex m_mutex;                     // held while a line is written to m_pOut
};

#endif  // ORVEL_HOST_EVENT_WRITER_H_
