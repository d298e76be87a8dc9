#include "protocol/pushClientConfProHandler.h"

#include <utility>

#include "common/logFailure.h"
#include "confMsgHandlerMgr.h"
#include "control/orvelControlPrivate.h"
#include "listener/threadMark.h"
#include "onlineClientConf.h"
#include "protocol/jsonHelper.h"

namespace {

// The pushes in progress on this thread.
thread_local const CThreadMark* t_pPushes = nullptr;

}  // namespace

CPushClientConfProHandler::CPushClientConfProHandler(COrvelControlPrivate* pOwner)
    : m_pOwner(pOwner) {}

void CPushClientConfProHandler::handler(const std::string& body) {
    if (body.empty()) {
        LogFailure("Push Client Conf Msg Null");
        return;
    }
    orvel_json::Document doc;
    if (!CJsonHelper::ParseBody(body, doc)) {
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

    std::map<std::string, std::string> confMap;
    ParseJson(conf->value, confMap);

    if (CThreadMark::Holds(t_pPushes, this)) {
        // Caused from inside a listener of this thread's push, which holds the lock.
        AssumePushHeld();
        Apply(std::move(confMap));
        return;
    }
    zul::CMutexLockUtil pushLock(&m_pushMutex);
    const CThreadMark push(&t_pPushes, this);
    Apply(std::move(confMap));
}

void CPushClientConfProHandler::Apply(std::map<std::string, std::string>&& confMap) {
    // Fixed order: the host's copy, the store, the HTTPS switch read from that store, and
    // the listeners last, so that a listener reading switches sees the new ones.
    COnlineClientConf* pOnlineConf = CSingleton<COnlineClientConf>::GetInstance();
    if (pOnlineConf != nullptr) {
        pOnlineConf->SetOnlineClientConf(confMap);
    }
    m_pOwner->SetMapConf(std::move(confMap));  // the map has no further use here
    m_pOwner->SetHttpsConf();
    CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    if (pRegistry != nullptr) {
        pRegistry->OnWork();
    }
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
