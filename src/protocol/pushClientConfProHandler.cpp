#include "protocol/pushClientConfProHandler.h"

#include <utility>

#include "common/logFailure.h"
#include "confMsgHandlerMgr.h"
#include "control/orvelControlPrivate.h"
#include "listener/threadMark.h"
#include "onlineClientConf.h"
#include "protocol/jsonHelper.h"

namespace {

// The pushes whose effects are in progress on this thread. Each mark carries its push's
// NestedPushes.
thread_local const CThreadMark* t_pPushes = nullptr;

}  // namespace

CPushClientConfProHandler::CPushClientConfProHandler(COrvelControlPrivate* pOwner)
    : m_pOwner(pOwner) {}

void CPushClientConfProHandler::handler(const std::string& body) {
    if (body.empty()) {
        LogFailure("Push Client Conf Msg Null");
        return;
    }
    // Read in place in a copy of its own: one copy of the body, instead of one of every
    // name and value in the document.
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

    ConfMap confMap;
    ParseJson(conf->value, confMap);

    const CThreadMark* pOuter = CThreadMark::Find(t_pPushes, this);
    if (pOuter != nullptr) {
        // Delivered by the host from inside the effects of this thread's push, which holds
        // the lock: applied whole after that push's effects, never mixed into them.
        static_cast<NestedPushes*>(pOuter->Data())->push_back(std::move(confMap));
        return;
    }
    ApplyAll(std::move(confMap));
    // Last, and with no lock of the handler held: a listener may push or stop the module.
    Notify();
}

void CPushClientConfProHandler::ApplyAll(ConfMap&& confMap) {
    NestedPushes nested;  // outlives the mark that points at it
    zul::CMutexLockUtil pushLock(&m_queueMutex);
    const CThreadMark push(&t_pPushes, this, &nested);
    ApplyEffects(confMap);
    while (!nested.empty()) {
        ConfMap next = std::move(nested.front());
        nested.pop_front();
        ApplyEffects(next);
    }
}

void CPushClientConfProHandler::ApplyEffects(ConfMap& confMap) {
    // Fixed order: the host's copy, the store, the HTTPS switch read from that store. The
    // listeners come after all effects, so that a listener reading switches sees the new
    // ones.
    COnlineClientConf* pOnlineConf = CSingleton<COnlineClientConf>::GetInstance();
    if (pOnlineConf != nullptr) {
        pOnlineConf->SetOnlineClientConf(confMap);
    }
    m_pOwner->SetMapConf(std::move(confMap));  // the map has no further use here
    m_pOwner->SetHttpsConf();
}

void CPushClientConfProHandler::Notify() {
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
