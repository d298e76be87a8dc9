// CEventListener: a configuration listener filed by orvel-host. Each notification is
// reported as a "notify" event with the listener's name and id.
//
// The id is set once, right after filing and before any push can notify the listener
// (the host files and delivers on one thread).

#ifndef ORVEL_HOST_EVENT_LISTENER_H_
#define ORVEL_HOST_EVENT_LISTENER_H_

#include <string>

#include "confMsgHandler.h"
#include "eventWriter.h"

class CEventListener : public IConfMsgHandler {
public:
    // REQUIRES: pWriter outlives the listener.
    CEventListener(CEventWriter* pWriter, const std::string& name)
        : m_pWriter(pWriter), m_strName(name), m_nId(0) {}

    void SetId(unsigned long id) { m_nId = id; }

    bool OnConfMsg() override;

private:
    CEventWriter* const m_pWriter;
    const std::string m_strName;
    unsigned long m_nId;
};

#endif  // ORVEL_HOST_EVENT_LISTENER_H_
