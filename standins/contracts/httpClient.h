// IHttpClient: the host's HTTP client, reached through GetHttpInstance().
//
// Defined by the host; the control module calls only SetHttpsEnable, from the thread that
// delivers a configuration push.

#ifndef ORVEL_CONTRACTS_HTTP_CLIENT_H_
#define ORVEL_CONTRACTS_HTTP_CLIENT_H_

class IHttpClient {
public:
    // The client uses HTTPS when bEnable is true and plain HTTP when it is false.
    virtual bool SetHttpsEnable(bool bEnable) = 0;

    virtual ~IHttpClient() {}
};

// The host's HTTP client; usable whenever a configuration push is applied.
IHttpClient* GetHttpInstance();

#endif  // ORVEL_CONTRACTS_HTTP_CLIENT_H_
