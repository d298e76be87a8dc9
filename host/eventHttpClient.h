// CEventHttpClient: orvel-host's HTTP client. It only reports each switch between HTTP and
// HTTPS as an event.
//
// Thread-safe.

#ifndef ORVEL_HOST_EVENT_HTTP_CLIENT_H_
#define ORVEL_HOST_EVENT_HTTP_CLIENT_H_

#include "eventWriter.h"
#include "httpClient.h"

class CEventHttpClient : public IHttpClient {
public:
    // REQUIRES: pWriter outlives the client.
    explicit CEventHttpClient(CEventWriter* pWriter) : m_pWriter(pWriter) {}

    bool SetHttpsEnable(bool bEnable) override;

private:
    CEventWriter* const m_pWriter;
};

#endif  // ORVEL_HOST_EVENT_HTTP_CLIENT_H_
