#include "protocol/pushSequence.h"

#include <utility>

#include "listener/registryAccess.h"
#include "onlineClientConf.h"
#include "singleton.h"
// The sequence applies a push to its instance's own store and HTTPS switch, which only
// the private object offers.
#include "control/orvelControlPrivate.h"

CPushSequence& CPushSequence::Get() {
    static NeverDestroyed<CPushSequence> sequence;
    return sequence.Get();
}

CPushSequence::CPushSequence() : m_bApplying(false), m_nLastInstance(0) {}

unsigned long CPushSequence::Join() {
    zul::CMutexLockUtil lock(&m_sequenceMutex);
    const unsigned long nInstance = ++m_nLastInstance;
    m_setJoined.insert(nInstance);
    return nInstance;
}

void CPushSequence::Leave(unsigned long nInstance) {
    std::list<CPush> dropped;                    // freed after the lock
    zul::CMutexLockUtil lock(&m_sequenceMutex);  // a store write in progress ends first
    m_setJoined.erase(nInstance);
    TakeWaitingOf(nInstance, dropped);
}

void CPushSequence::TakeWaitingOf(unsigned long nInstance, std::list<CPush>& into) {
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->nInstance == nInstance) {
            into.splice(into.end(), m_waiting, it);
            return;  // there is at most one
        }
    }
}

bool CPushSequence::HasJoined(unsigned long nInstance) const {
    return m_setJoined.count(nInstance) != 0;
}

void CPushSequence::Deliver(COrvelControlPrivate* pOwner, unsigned long nInstance,
                            ConfMap confMap) {
    std::list<CPush> arriving;  // its node made before the lock
    arriving.push_back(CPush{pOwner, nInstance, std::move(confMap)});
    {
        std::list<CPush> replaced;  // freed after the lock
        zul::CMutexLockUtil lock(&m_sequenceMutex);
        if (!HasJoined(nInstance)) {
            return;  // delivered while its instance stopped
        }
        if (m_bApplying) {
            // The newest push wins: the instance's waiting push, not yet begun, is replaced,
            // and the new one waits behind every push that arrived before it.
            TakeWaitingOf(nInstance, replaced);
            m_waiting.splice(m_waiting.end(), arriving);
            return;
        }
        m_bApplying = true;
        if (QueueAfterRun(this)) {
            // Inside a run that no push started: this thread holds its lock.
            m_waiting.splice(m_waiting.end(), arriving);
            return;
        }
    }
    const std::exception_ptr firstFailure = ApplyAll(std::move(arriving.front()));
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}

std::optional<CPushSequence::CPush> CPushSequence::TakeNext() {
    std::list<CPush> taken;  // its node freed after the lock
    {
        zul::CMutexLockUtil lock(&m_sequenceMutex);
        // Checked and ended under one lock: a push that waits now is applied here, one that
        // comes after finds none applying and applies itself.
        if (!m_waiting.empty()) {
            taken.splice(taken.end(), m_waiting, m_waiting.begin());
        }
        m_bApplying = !taken.empty();
    }
    if (taken.empty()) {
        return std::nullopt;
    }
    return std::optional<CPush>(std::move(taken.front()));
}

std::exception_ptr CPushSequence::ApplyAll(CPush push) {
    std::exception_ptr firstFailure = ApplyOne(push);
    for (std::optional<CPush> next = TakeNext(); next; next = TakeNext()) {
        const std::exception_ptr failure = ApplyOne(*next);
        if (!firstFailure) {
            firstFailure = failure;
        }
    }
    return firstFailure;
}

std::exception_ptr CPushSequence::ApplyOne(CPush& push) {
    // The fixed order: the host's copy, the store, the HTTPS switch read from that store.
    // The listeners come after every effect, so that a listener reading switches sees the
    // new ones.
    std::exception_ptr failure;
    bool bStored = false;
    try {
        COnlineClientConf* const pOnlineConf = CSingleton<COnlineClientConf>::GetInstance();
        if (pOnlineConf != nullptr) {
            pOnlineConf->SetOnlineClientConf(push.confMap);
        }
        bStored = Store(push);
        std::string https;
        if (bStored && ReadHttpsSwitch(push, https)) {
            COrvelControlPrivate::ApplyHttpsSwitch(https);
        }
    } catch (...) {
        failure = std::current_exception();  // this push is applied no further
    }
    if (!bStored) {
        return failure;  // nobody is notified of a push that never reached the store
    }
    // With no lock of the module held: a listener may push (it waits) or stop the module.
    try {
        NotifyListeners();
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();  // a listener's: that run ended, no other
        }
    }
    return failure;
}

bool CPushSequence::Store(CPush& push) {
    zul::CMutexLockUtil lock(&m_sequenceMutex);
    if (!HasJoined(push.nInstance)) {
        return false;  // the instance stopped meanwhile, and its store may be gone
    }
    push.pOwner->SetMapConf(std::move(push.confMap));
    return true;
}

bool CPushSequence::ReadHttpsSwitch(const CPush& push, std::string& value) {
    zul::CMutexLockUtil lock(&m_sequenceMutex);
    return HasJoined(push.nInstance) && push.pOwner->GetHttpsSwitch(value);
}

std::exception_ptr CPushSequence::RunAfter() {
    std::optional<CPush> next = TakeNext();
    if (!next) {
        return nullptr;  // dropped by a stop meanwhile
    }
    return ApplyAll(std::move(*next));
}
