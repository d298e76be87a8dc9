#include "protocol/pushClientConfProHandler.h"

#include <utility>

#include "common/logFailure.h"
#include "protocol/jsonHelper.h"
#include "protocol/pushSequence.h"
// A push is known by its owner's number in the push sequence, which only the private
// object holds.
#include "control/orvelControlPrivate.h"

CPushClientConfProHandler::CPushClientConfProHandler(COrvelControlPrivate* pOwner)
    : m_pOwner(pOwner), m_nOwnerInstance(pOwner->PushInstance()) {}

void CPushClientConfProHandler::handler(const std::string& body) {
    if (body.empty()) {
        LogFailure("Push Client Conf Msg Null");
        return;
    }
    CPushSequence::ConfMap confMap;
    {
        // Read in place in a copy of its own: one copy of the body, instead of one of every
        // name and value in the document. Both go before the push is applied.
        std::string text(body);
        orvel_json::Document doc;
        if (!CJsonHelper::ParseBodyInPlace(text, doc)) {
            LogFailure("jsonMsg parse error for push conf");
            return;
        }
        if (doc.IsNull() || !doc.IsObject()) {
            LogFailure("jsonMsg Empty for push conf");
            return;
        }
        // FindMember gives the first member of that name; a later one does not count.
        const auto conf = doc.FindMember("client_conf");
        if (conf == doc.MemberEnd() || !conf->value.IsObject()) {
            LogFailure("Push Client Conf Key Empty.");
            return;
        }
        ParseJson(conf->value, confMap);
    }
    // The handler may be freed while the push is applied (a listener stops the module, and
    // the transmitter frees what it was handed): nothing of it is used after this line.
    CPushSequence::Get().Deliver(m_pOwner, m_nOwnerInstance, std::move(confMap));
}

bool CPushClientConfProHandler::ParseJson(const orvel_json::Value& conf,
                                          std::map<std::string, std::string>& confMap) {
    for (auto it = conf.MemberBegin(); it != conf.MemberEnd(); ++it) {
        if (!it->value.IsString()) {
            continue;
        }
        // Names and values end at their first NUL; emplace keeps the first of equal names.
        // Servers send the names in order, so the end is the usual place of the new one and
        // the hint spares the search; a name out of order is found as without it.
        confMap.emplace_hint(confMap.end(), it->name.GetString(), it->value.GetString());
    }
    return true;
}
