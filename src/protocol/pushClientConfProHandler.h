// CPushClientConfProHandler: the handler of pushed client configuration
// ("T_MSG_PUSH_CLIENT_CONF").
//
// It checks the body and turns the string members of its "client_conf" object into a
// configuration map, then applies it, always in this order: the host's online
// configuration (when the host has one), the owner's switch store, the HTTPS switch, and
// the configuration listeners. A body that fails a check gets one fixed log line and
// changes nothing.
//
// Thread-safe as far as its owner and the registry are: it keeps no state of its own.

#ifndef ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_
#define ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_

#include <map>
#include <string>

#include "protocol/json.h"
#include "protocolHandler.h"

class COrvelControlPrivate;

class CPushClientConfProHandler : public IProtocolHandler {
public:
    // REQUIRES: pOwner outlives every call of handler.
    explicit CPushClientConfProHandler(COrvelControlPrivate* pOwner);
    ~CPushClientConfProHandler() override {}

    void handler(const std::string& body) override;

    // Adds the string members of the object conf to confMap, names and values cut at their
    // first NUL; a name already in the map keeps its value. Always true.
    // REQUIRES: conf is an object.
    ORVEL_JSON_LOCAL static bool ParseJson(
        const rapidjson::GenericValue<
            rapidjson::UTF8<char>, rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>>& conf,
        std::map<std::string, std::string>& confMap);

private:
    COrvelControlPrivate* const m_pOwner;  // not owned
};

#endif  // ORVEL_PROTOCOL_PUSH_CLIENT_CONF_PRO_HANDLER_H_
