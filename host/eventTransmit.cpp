#include "eventTransmit.h"

#include "protocolHandler.h"

CEventTransmit::CEventTransmit(CEventWriter* pWriter, const std::set<std::string>& refusedTypes)
    : m_pWriter(pWriter), m_setRefused(refusedTypes) {}

CEventTransmit::~CEventTransmit() {
    for (IProtocolHandler* pHandler : m_setOwned) {
        delete pHandler;
    }
}

bool CEventTransmit::AddHandler(const std::string& type, IProtocolHandler* pHandler) {
    bool bAccepted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bAccepted = pHandler != nullptr && m_setRefused.count(type) == 0;
        if (bAccepted) {
            m_setOwned.insert(pHandler);
            m_mapHandlers[type] = pHandler;  // a later handler for a type replaces the earlier
        }
    }
    m_pWriter->AddHandler(type, bAccepted);
    if (!bAccepted) {
        // Ours from now on, and never called: freed at once, which the module allows (its
        // stop only passes the pointer back to RemoveHandler).
        delete pHandler;
    }
    return bAccepted;
}

bool CEventTransmit::RemoveHandler(const std::string& type, IProtocolHandler* pHandler) {
    m_pWriter->RemoveHandler(type);
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapHandlers.find(type);
    if (it != m_mapHandlers.end() && it->second == pHandler) {
        m_mapHandlers.erase(it);
    }
    bool bStillRegistered = false;
    for (const auto& entry : m_mapHandlers) {
        bStillRegistered = bStillRegistered || entry.second == pHandler;
    }
    if (!bStillRegistered && m_setOwned.erase(pHandler) != 0) {
        delete pHandler;
    }
    return true;
}

bool CEventTransmit::SendMsg(const std::string& type, const std::string& body,
                             const std::string& traceId, int nPriority, int nFlags) {
    m_pWriter->Send(type, traceId, body, nPriority, nFlags);
    return true;
}

bool CEventTransmit::Deliver(const std::string& type, const std::string& body) {
    IProtocolHandler* pHandler = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_mapHandlers.find(type);
        if (it == m_mapHandlers.end()) {
            return false;
        }
        pHandler = it->second;
    }
    pHandler->handler(body);
    return true;
}
