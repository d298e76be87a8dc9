#include "protocol/pushClientConfProHandler.h"

#include <exception>
#include <utility>

#include "common/logFailure.h"
#include "confMsgHandlerMgr.h"
#include "control/orvelControlPrivate.h"
#include "onlineClientConf.h"
#include "protocol/jsonHelper.h"

CPushClientConfProHandler::CPushClientConfProHandler(COrvelControlPrivate* pOwner)
    : m_pOwner(pOwner), m_bApplying(false) {}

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

    Pushes push(1);  // its node is made here, before any lock
    ParseJson(conf->value, push.front());
    if (HandOver(push)) {
        ApplyAll(push);
    }
    // Otherwise the thread that is applying applies it and tells the listeners.
}

bool CPushClientConfProHandler::HandOver(Pushes& push) {
    zul::CMutexLockUtil lock(&m_queueMutex);
    if (m_bApplying) {
        m_queue.splice(m_queue.end(), push);
        return false;
    }
    m_bApplying = true;
    return true;
}

bool CPushClientConfProHandler::TakeNext(Pushes& next) {
    zul::CMutexLockUtil lock(&m_queueMutex);
    if (m_queue.empty()) {
        // Checked and ended under one lock: a push handed over before this is applied
        // here, one after it finds no push being applied and applies itself.
        m_bApplying = false;
        return false;
    }
    next.splice(next.end(), m_queue, m_queue.begin());
    return true;
}

void CPushClientConfProHandler::ApplyAll(Pushes& pushes) {
    std::exception_ptr firstFailure;
    const bool bOwnStored = ApplyFront(pushes, firstFailure);
    bool bHandedStored = false;  // some push handed over reached the store
    while (TakeNext(pushes)) {
        bHandedStored = ApplyFront(pushes, firstFailure) || bHandedStored;
    }
    // Last, with no lock of the handler held: a listener may push or stop the module.
    if (bOwnStored || bHandedStored) {
        try {
            Notify();
        } catch (...) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
            // A listener's exception ended the run. A push handed over would have had a run
            // of its own had it applied itself, and its caller has returned: one more run
            // tells the listeners after the one that threw of those pushes too.
            if (bHandedStored) {
                try {
                    Notify();
                } catch (...) {
                }
            }
        }
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}

bool CPushClientConfProHandler::ApplyFront(Pushes& pushes, std::exception_ptr& firstFailure) {
    bool bStored = false;
    try {
        ApplyEffects(pushes.front(), bStored);
    } catch (...) {
        // This push is applied no further; the ones handed over are still applied, and
        // whoever delivered them has returned already.
        if (!firstFailure) {
            firstFailure = std::current_exception();
        }
    }
    pushes.clear();
    return bStored;
}

void CPushClientConfProHandler::ApplyEffects(ConfMap& confMap, bool& bStored) {
    // Fixed order: the host's copy, the store, the HTTPS switch read from that store. The
    // listeners come after all effects, so that a listener reading switches sees the new
    // ones.
    COnlineClientConf* pOnlineConf = CSingleton<COnlineClientConf>::GetInstance();
    if (pOnlineConf != nullptr) {
        pOnlineConf->SetOnlineClientConf(confMap);
    }
    m_pOwner->SetMapConf(std::move(confMap));  // the map has no further use here
    bStored = true;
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
