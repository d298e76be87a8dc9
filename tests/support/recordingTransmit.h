// CRecordingTransmit: a message transmitter for test hosts that keeps the handlers the
// module registers, records every message the module sends, and delivers bodies to the
// handler of a type as the host's transmitter does.
//
// Header-only and built on the host contract headers alone (msgTransmit.h,
// protocolHandler.h), so that a host built against an installed tree can use it too: the
// install test copies it next to tests/install/tinyHost.
//
// Not thread-safe: the test hosts that use it deliver from one thread.

#ifndef ORVEL_TESTS_SUPPORT_RECORDING_TRANSMIT_H_
#define ORVEL_TESTS_SUPPORT_RECORDING_TRANSMIT_H_

#include <map>
#include <string>
#include <vector>

#include "msgTransmit.h"
#include "protocolHandler.h"

class CRecordingTransmit : public IMsgTransmit {
public:
    // One message that the module handed to SendMsg.
    struct Sent {
        std::string type;
        std::string body;
        std::string traceId;
        int nFirst;
        int nSecond;
    };

    bool AddHandler(const std::string& type, IProtocolHandler* pHandler) override {
        m_handlers[type] = pHandler;
        return true;
    }
    // The module hands its handlers over for good; one taken off is deleted here, as
    // nothing can reach it afterwards.
    bool RemoveHandler(const std::string& type, IProtocolHandler* pHandler) override {
        auto it = m_handlers.find(type);
        if (it != m_handlers.end() && it->second == pHandler) {
            m_handlers.erase(it);
            delete pHandler;
        }
        return true;
    }
    bool SendMsg(const std::string& type, const std::string& body, const std::string& traceId,
                 int nFirst, int nSecond) override {
        m_sent.push_back(Sent{type, body, traceId, nFirst, nSecond});
        return true;
    }

    // Hands body to the handler registered for type; false when there is none.
    bool Deliver(const std::string& type, const std::string& body) {
        auto it = m_handlers.find(type);
        if (it == m_handlers.end()) {
            return false;
        }
        it->second->handler(body);
        return true;
    }

    std::map<std::string, IProtocolHandler*> m_handlers;
    std::vector<Sent> m_sent;
};

#endif  // ORVEL_TESTS_SUPPORT_RECORDING_TRANSMIT_H_
