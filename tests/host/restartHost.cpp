// orvel_restart_host: a host that starts and stops the module again and again in one
// process. Each cycle starts the module, files a listener, has a request answered and a
// push applied, withdraws the listener and stops the module; the next cycle must find
// none of it. Run under valgrind (the test command's valgrind stage), whatever a start or
// a stop leaves behind shows as a block still reachable at the exit, what each cycle
// leaves 50 times over.
//
//   orvel_restart_host [CYCLES]    default 50; exit 0 when every cycle did what it should,
//                                  1 with the first wrong step on standard error

#include <cstdio>
#include <cstdlib>
#include <string>

#include "confMsgHandlerMgr.h"
#include "config.h"
#include "hostContracts.h"
#include "onlineClientConf.h"
#include "orvelControl.h"
#include "recordingTransmit.h"
#include "singleton.h"
#include "testHostObjects.h"
#include "zulLogMessage.h"

namespace {

bool Fail(int nCycle, const char* pWhat) {
    std::fprintf(stderr, "cycle %d: %s\n", nCycle, pWhat);
    return false;
}

// One start and stop of the module on transmit and httpClient.
bool RunCycle(int nCycle, CRecordingTransmit& transmit, CRecordingHttpClient& httpClient) {
    const size_t nSentBefore = transmit.m_sent.size();
    const size_t nHttpsBefore = httpClient.m_vecCalls.size();
    const std::string strCycle = std::to_string(nCycle);
    {
        COrvelControl control;
        if (!control.Init("restart-host")) {
            return Fail(nCycle, "Init returned false");
        }
        CCountingListener listener;
        CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
        if (pRegistry == nullptr) {
            return Fail(nCycle, "no listener registry after Init");
        }
        const unsigned long id = pRegistry->AddMsgHandler(&listener);
        if (id == 0) {
            return Fail(nCycle, "the listener was not filed");
        }
        if (!transmit.Deliver("T_MSG_MACHINE_INFO",
                              R"({"cmd_idx":")" + strCycle + R"(","traceId":"restart"})") ||
            !transmit.Deliver(
                "T_MSG_PUSH_CLIENT_CONF",
                R"({"client_conf":{"https_enable":"0","cycle":")" + strCycle + R"("}})")) {
            return Fail(nCycle, "a handler is missing from the transmitter");
        }
        pRegistry->RemoveMsgHandler(id);
        if (transmit.m_sent.size() != nSentBefore + 1) {
            return Fail(nCycle, "the request was not answered exactly once");
        }
        if (httpClient.m_vecCalls.size() != nHttpsBefore + 1 || httpClient.m_vecCalls.back()) {
            return Fail(nCycle, "the push did not switch HTTPS off exactly once");
        }
        if (listener.m_nCalls != 1) {
            return Fail(nCycle, "the listener was not told of the push exactly once");
        }
        std::string strValue;
        if (!control.GetSwitchByKey("cycle", strValue) || strValue != strCycle) {
            return Fail(nCycle, "the switch store does not hold this cycle's push");
        }
    }
    if (!transmit.m_handlers.empty()) {
        return Fail(nCycle, "a handler is still on the transmitter after the stop");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int nCycles = argc > 1 ? std::atoi(argv[1]) : 50;
    if (nCycles <= 0) {
        std::fprintf(stderr, "usage: orvel_restart_host [CYCLES]\n");
        return 2;
    }
    // They outlive every facade, as a host's own objects do.
    CConfig config;
    COnlineClientConf onlineConf;
    CRecordingTransmit transmit;
    CRecordingHttpClient httpClient;
    CHostContracts::SetTransmit(&transmit);
    CHostContracts::SetHttpClient(&httpClient);
    CHostContracts::SetLogSink([](zul::ZulLogLevel, const std::string&) {});
    for (int nCycle = 1; nCycle <= nCycles; ++nCycle) {
        if (!RunCycle(nCycle, transmit, httpClient)) {
            return 1;
        }
    }
    CHostContracts::SetLogSink(nullptr);
    CHostContracts::SetHttpClient(nullptr);
    CHostContracts::SetTransmit(nullptr);
    std::printf("%d starts and stops\n", nCycles);
    return 0;
}
