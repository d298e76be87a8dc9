#include "protocol/pushQueue.h"

#include <utility>

#include "confMsgHandlerMgr.h"
#include "control/orvelControlPrivate.h"
#include "onlineClientConf.h"

namespace {

void KeepFirst(std::exception_ptr& firstFailure) {
    if (!firstFailure) {
        firstFailure = std::current_exception();
    }
}

// The registry's OnWork: the listeners hear of the push just applied.
void Notify() {
    CConfMsgHandlerMgr* const pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    if (pRegistry != nullptr) {
        pRegistry->OnWork();
    }
}

}  // namespace

CPushQueue::CPushQueue(COrvelControlPrivate* pOwner)
    : m_pOwner(pOwner), m_nRefs(1), m_bOwnerGone(false), m_bApplying(false), m_bStopped(false) {}

void CPushQueue::Unref() {
    if (m_nRefs.fetch_sub(1) == 1) {
        delete this;
    }
}

void CPushQueue::Deliver(Pushes& push) {
    Pushes superseded;  // freed after the lock, as this function returns
    switch (Arrive(push, superseded)) {
        case Arrival::kApply: {
            std::exception_ptr firstFailure;
            ApplyAll(push, firstFailure);
            Unref();  // the applying thread's reference: no member is touched after this
            if (firstFailure) {
                std::rethrow_exception(firstFailure);
            }
            return;
        }
        case Arrival::kQueued:    // the applying thread applies it, unless a newer one comes
        case Arrival::kAfterRun:  // the run in progress on this thread applies it as it leaves
        case Arrival::kDropped:   // the module stopped
            return;
    }
}

void CPushQueue::Stop() {
    Pushes dropped;                                // freed after the locks: nothing is allocated
    zul::CMutexLockUtil ownerLock(&m_ownerMutex);  // a push writing into the store finishes
    m_bOwnerGone = true;
    zul::CMutexLockUtil lock(&m_queueMutex);
    m_bStopped = true;
    dropped.swap(m_queued);
}

CPushQueue::Arrival CPushQueue::Arrive(Pushes& push, Pushes& superseded) {
    zul::CMutexLockUtil lock(&m_queueMutex);
    if (m_bStopped) {
        return Arrival::kDropped;
    }
    if (m_bApplying) {
        // The newest push wins: a queued push not yet begun is replaced.
        superseded.swap(m_queued);
        m_queued.swap(push);
        return Arrival::kQueued;
    }
    m_bApplying = true;
    m_nRefs.fetch_add(1);  // the applying thread's, released when it is done
    if (QueueAfterRun(this)) {
        // Inside a run that no push started: its lock is held on this thread, and the host's
        // calls must not run under it.
        m_queued.swap(push);
        return Arrival::kAfterRun;
    }
    return Arrival::kApply;
}

bool CPushQueue::TakeNext(Pushes& next) {
    zul::CMutexLockUtil lock(&m_queueMutex);
    if (m_bStopped || m_queued.empty()) {
        // Checked and ended under one lock: a push queued before this is applied here, one
        // after it finds no push being applied and applies itself.
        m_bApplying = false;
        return false;
    }
    next.swap(m_queued);
    return true;
}

void CPushQueue::ApplyAll(Pushes& pushes, std::exception_ptr& firstFailure) {
    do {
        ApplyOne(pushes.front(), firstFailure);
        pushes.clear();
    } while (TakeNext(pushes));
}

void CPushQueue::ApplyOne(ConfMap& confMap, std::exception_ptr& firstFailure) {
    bool bStored = false;
    try {
        ApplyEffects(confMap, bStored);
    } catch (...) {
        KeepFirst(firstFailure);  // this push is applied no further
    }
    if (!bStored) {
        return;  // nobody hears of a push that never reached the store
    }
    // With no lock of the module held: a listener may push (queued here) or stop the module.
    try {
        Notify();
    } catch (...) {
        KeepFirst(firstFailure);  // a listener's: that run ended, the next push gets its own
    }
}

void CPushQueue::ApplyEffects(ConfMap& confMap, bool& bStored) {
    // Fixed order: the host's copy, the store, the HTTPS switch read from that store. The
    // listeners come after all effects, so that a listener reading switches sees the new
    // ones.
    COnlineClientConf* const pOnlineConf = CSingleton<COnlineClientConf>::GetInstance();
    if (pOnlineConf != nullptr) {
        pOnlineConf->SetOnlineClientConf(confMap);
    }
    std::string https;
    bool bHttps = false;
    {
        // The owner is used under the owner lock alone, and no host call is made under it:
        // a stop on another thread waits here, then the owner is gone.
        zul::CMutexLockUtil ownerLock(&m_ownerMutex);
        if (m_bOwnerGone) {
            return;  // the module stopped meanwhile
        }
        m_pOwner->SetMapConf(std::move(confMap));  // the map has no further use here
        bStored = true;
        bHttps = m_pOwner->GetHttpsSwitch(https);
    }
    if (bHttps) {
        COrvelControlPrivate::ApplyHttpsSwitch(https);
    }
}

void CPushQueue::RunAfter(std::exception_ptr& firstFailure) {
    Pushes next;
    if (TakeNext(next)) {
        ApplyAll(next, firstFailure);
    }
    Unref();  // the reference Arrive took for this thread
}
