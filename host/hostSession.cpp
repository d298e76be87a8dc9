/*
 * Runs the module inside the host and reports what happens through one CEventWriter. Start puts
 * the process-wide hooks in place before it builds the module's objects; after that each line goes
 * through Carry, which has it interpreted and hands the command to Run. Carry also sets the
 * writer's current line number around that work, which is how events get their line. Stop takes
 * everything down again, and its order matters because the hooks and the registry hold plain
 * pointers to objects the session owns.
 */
#include "hostSession.h"

#include "confMsgHandlerMgr.h"
#include "hostContracts.h"
#include "zulLogMessage.h"

namespace {

// True for an empty line too. '\r' is in the set, so an empty line that ends in CR LF also counts
// as blank.
bool IsBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

}  // namespace

CHostSession::CHostSession(const CHostOptions& options, CEventWriter* pWriter)
    : m_options(options),
      m_pWriter(pWriter),
      m_transmit(pWriter, options.RefusedTypes()),
      m_httpClient(pWriter) {}

// Has to run before the members go, since the contracts still point to m_transmit and
// m_httpClient. After an earlier Stop() it does nothing.
CHostSession::~CHostSession() { Stop(); }

void CHostSession::Start() {
    CEventWriter* pWriter = m_pWriter;
    // Installed first, so that log lines from the steps below reach the writer. The lambda holds
    // the writer itself, not the session.
    zul::CLogMessage::GetInstance()->SetSink(
        [pWriter](zul::ZulLogLevel level, const std::string& text) {
            pWriter->Log(static_cast<int>(level), text);
        });
    CHostContracts::SetTransmit(&m_transmit);
    CHostContracts::SetHttpClient(&m_httpClient);
    CHostContracts::SetMachineData(&m_options.MachineData());
    CHostContracts::SetOnlineConfSink(
        [pWriter](const std::map<std::string, std::string>& conf) { pWriter->OnlineConf(conf); });

    // Constructing them records them as the process-wide instances.
    m_pConfig.reset(new CConfig());
    if (m_options.OnlineConf()) {
        m_pOnlineConf.reset(new COnlineClientConf());
    }
    m_pControl.reset(new COrvelControl());
    m_bStarted = true;
    // A failed Init shows only in this event; Start returns nothing, and the session stays open
    // for lines.
    m_pWriter->Init(m_pControl->Init(m_options.ProcessName()));
}

void CHostSession::HandleLine(const std::string& line, unsigned long lineNumber) {
    Carry(line, lineNumber);
}

void CHostSession::HandleScriptLine(const std::string& line) { Carry(line, 0); }

void CHostSession::Carry(const std::string& line, unsigned long lineNumber) {
    // Returns before the writer is touched, so a blank line causes no event.
    if (IsBlank(line)) {
        return;
    }
    // Everything the line causes happens on this thread before Carry returns: the module
    // logs, sends and notifies from inside the calls made here.
    m_pWriter->SetLine(lineNumber);
    HostCommand command;
    std::string error;
    if (CLineInterpreter::Interpret(line, command, error)) {
        Run(command);
    } else {
        m_pWriter->Error(error);
    }
    // Back to no line, so that later events, such as those from Stop, are not put down to this
    // one.
    m_pWriter->SetLine(0);
}

// Needs m_pControl, so Start must have run. The command's text is a message type, a switch key or
// a listener name, depending on its kind.
void CHostSession::Run(const HostCommand& command) {
    switch (command.kind) {
        case HostCommand::Kind::kDeliver:
            if (!m_transmit.Deliver(command.text, command.body)) {
                m_pWriter->Undelivered(command.text);
            }
            return;
        case HostCommand::Kind::kGetSwitch: {
            std::string value;
            const bool bFound = m_pControl->GetSwitchByKey(command.text, value);
            m_pWriter->Switch(command.text, bFound, value);
            return;
        }
        case HostCommand::Kind::kAddListener: {
            CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
            if (pRegistry == nullptr) {
                m_pWriter->Error("no listener registry");
                return;
            }
            std::unique_ptr<CEventListener> pListener(new CEventListener(m_pWriter, command.text));
            // The registry gets a plain pointer while the session keeps ownership. The id exists
            // only once this call returns, so the listener is told it afterwards.
            const unsigned long id = pRegistry->AddMsgHandler(pListener.get());
            pListener->SetId(id);
            if (id != 0) {  // 0: not filed, so the listener goes at once
                m_mapListeners[id] = std::move(pListener);
            }
            // Reported for id 0 as well, so a listener that was not filed still gets an answer.
            m_pWriter->Listener(command.text, id);
            return;
        }
        case HostCommand::Kind::kRemoveListener: {
            CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
            if (pRegistry == nullptr) {
                m_pWriter->Error("no listener registry");
                return;
            }
            pRegistry->RemoveMsgHandler(command.id);
            // Once RemoveMsgHandler has returned the registry never calls it again.
            m_mapListeners.erase(command.id);
            m_pWriter->ListenerRemoved(command.id);
            return;
        }
    }
}

void CHostSession::Stop() {
    if (!m_bStarted) {
        return;
    }
    // Cleared first, so a second call, the destructor's included, returns at once.
    m_bStarted = false;
    // The facade first: it takes the handlers off the transmitter and releases the
    // registry, which never calls a listener again; then the listeners may go.
    m_pControl.reset();
    CSingleton<COrvelControl>::m_pInstance = nullptr;
    m_mapListeners.clear();
    // Here and for CConfig the recorded pointer is cleared before the object is destroyed, so it
    // does not outlive it.
    CSingleton<COnlineClientConf>::m_pInstance = nullptr;
    m_pOnlineConf.reset();
    CSingleton<CConfig>::m_pInstance = nullptr;
    m_pConfig.reset();
    // The contracts go only after the facade, whose destruction still uses the transmitter.
    CHostContracts::SetOnlineConfSink(nullptr);
    CHostContracts::SetMachineData(nullptr);
    CHostContracts::SetHttpClient(nullptr);
    CHostContracts::SetTransmit(nullptr);
    m_pWriter->Stopped();
    // Removed last, so log lines written during the teardown still reach the writer; after this
    // the log no longer holds the writer's pointer.
    zul::CLogMessage::GetInstance()->SetSink(nullptr);
}
