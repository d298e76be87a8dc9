// CHostSession: one run of orvel-host, from the module's start to its stop.
//
// Start() installs the log sink and the host contracts, records the CConfig and (unless
// switched off) the COnlineClientConf as the process-wide instances, constructs the
// facade and calls Init with the process name. Each HandleLine() then carries out one
// input line and reports what happens as events. Stop() destroys the facade (which
// unregisters the module's handlers and releases the registry), then the listeners the
// session filed, and reports "stopped".
//
// Not thread-safe: one thread starts, feeds and stops a session.

#ifndef ORVEL_HOST_HOST_SESSION_H_
#define ORVEL_HOST_HOST_SESSION_H_

#include <map>
#include <memory>
#include <string>

#include "config.h"
#include "eventHttpClient.h"
#include "eventListener.h"
#include "eventTransmit.h"
#include "eventWriter.h"
#include "hostOptions.h"
#include "lineInterpreter.h"
#include "onlineClientConf.h"
#include "orvelControl.h"

class CHostSession {
public:
    // REQUIRES: options and pWriter outlive the session.
    CHostSession(const CHostOptions& options, CEventWriter* pWriter);
    // Stops the session if Stop() was not called.
    ~CHostSession();

    CHostSession(const CHostSession&) = delete;
    CHostSession& operator=(const CHostSession&) = delete;

    // REQUIRES: called once, before HandleLine.
    void Start();
    // Carries out one input line; a blank line (white space only) is skipped. Every event
    // the line causes names it by lineNumber, counted from 1: the module's log lines and
    // sends, the listeners' notifications, the host's own answer or error.
    // REQUIRES: lineNumber >= 1.
    void HandleLine(const std::string& line, unsigned long lineNumber);
    // Carries out one line of the built-in demo script as an input line, but its events
    // name no line, since the script is no input. (A script line is never refused: an
    // error event without a line is no valid event, and the demo's session test says so.)
    void HandleScriptLine(const std::string& line);
    // REQUIRES: Start() was called; later calls do nothing.
    void Stop();

private:
    // lineNumber 0: a line of the demo script.
    void Carry(const std::string& line, unsigned long lineNumber);
    void Run(const HostCommand& command);

    const CHostOptions& m_options;
    CEventWriter* const m_pWriter;
    CEventTransmit m_transmit;
    CEventHttpClient m_httpClient;
    std::unique_ptr<CConfig> m_pConfig;
    std::unique_ptr<COnlineClientConf> m_pOnlineConf;
    std::unique_ptr<COrvelControl> m_pControl;
    std::map<unsigned long, std::unique_ptr<CEventListener>> m_mapListeners;
    bool m_bStarted = false;
};

#endif  // ORVEL_HOST_HOST_SESSION_H_
