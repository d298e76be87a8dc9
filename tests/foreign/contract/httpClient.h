// IHttpClient of another agent: SetHttpsEnable first, then operations the control module
// never calls.

#ifndef FOREIGN_CONTRACT_HTTP_CLIENT_H_
#define FOREIGN_CONTRACT_HTTP_CLIENT_H_

#include <string>

class IHttpClient {
public:
    virtual void SetHttpsEnable(bool bEnable) = 0;

    virtual int Get(const std::string& url, std::string& response) = 0;
    virtual int Post(const std::string& url, const std::string& body, std::string& response) = 0;
    virtual void SetTimeout(int nSeconds) = 0;

    virtual ~IHttpClient() {}
};

IHttpClient* GetHttpInstance();

#endif  // FOREIGN_CONTRACT_HTTP_CLIENT_H_
