// CEventTransmit: orvel-host's message transmitter.
//
// It keeps the handler registered for each message type, delivers bodies to it, and
// reports every AddHandler, RemoveHandler and SendMsg call as an event. It refuses
// AddHandler for the types it was told to refuse. Like a real transmitter it owns every
// handler it is given, accepted or refused, and deletes it once it is removed.
//
// Thread-safe; a delivery runs outside the lock, so a handler may call SendMsg.

#ifndef ORVEL_HOST_EVENT_TRANSMIT_H_
#define ORVEL_HOST_EVENT_TRANSMIT_H_

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "eventWriter.h"
#include "msgTransmit.h"

class CEventTransmit : public IMsgTransmit {
public:
    // REQUIRES: pWriter outlives the transmitter.
    CEventTransmit(CEventWriter* pWriter, const std::set<std::string>& refusedTypes);
    // Deletes the handlers it still holds.
    ~CEventTransmit() override;

    CEventTransmit(const CEventTransmit&) = delete;
    CEventTransmit& operator=(const CEventTransmit&) = delete;

    bool AddHandler(const std::string& type, IProtocolHandler* pHandler) override;
    bool RemoveHandler(const std::string& type, IProtocolHandler* pHandler) override;
    bool SendMsg(const std::string& type, const std::string& body, const std::string& traceId,
                 int nPriority, int nFlags) override;

    // Calls the handler registered for type with body; false when there is none.
    // REQUIRES: no RemoveHandler for that type runs meanwhile (the host delivers and stops
    // on one thread).
    bool Deliver(const std::string& type, const std::string& body);

private:
    CEventWriter* const m_pWriter;
    const std::set<std::string> m_setRefused;

    std::mutex m_mutex;
    std::map<std::string, IProtocolHandler*> m_mapHandlers;  // guarded by m_mutex
    std::set<IProtocolHandler*> m_setOwned;                  // guarded by m_mutex
};

#endif  // ORVEL_HOST_EVENT_TRANSMIT_H_
