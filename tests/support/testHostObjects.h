// The HTTP client and the configuration listener of the test hosts: CRecordingHttpClient
// records every SetHttpsEnable the module makes, CCountingListener counts the
// notifications of a filed listener.
//
// Header-only and built on the installed headers alone (httpClient.h, confMsgHandler.h),
// so that a host built against an installed tree can use them too: the install test
// copies this file next to tests/install/tinyHost, as it does recordingTransmit.h.
//
// Not thread-safe: the test hosts that use them deliver from one thread.

#ifndef ORVEL_TESTS_SUPPORT_TEST_HOST_OBJECTS_H_
#define ORVEL_TESTS_SUPPORT_TEST_HOST_OBJECTS_H_

#include <vector>

#include "confMsgHandler.h"
#include "httpClient.h"

class CRecordingHttpClient : public IHttpClient {
public:
    bool SetHttpsEnable(bool bEnable) override {
        m_vecCalls.push_back(bEnable);
        return true;
    }
    std::vector<bool> m_vecCalls;  // every argument, in call order
};

class CCountingListener : public IConfMsgHandler {
public:
    bool OnConfMsg() override {
        ++m_nCalls;
        return true;  // the registry ignores the result
    }
    int m_nCalls = 0;
};

#endif  // ORVEL_TESTS_SUPPORT_TEST_HOST_OBJECTS_H_
