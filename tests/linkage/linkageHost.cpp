// linkage_host: a minimal host process of the control module, in the build tree.
//
// It takes the host contracts from the reference host's definitions, installs its own
// transmitter, HTTP client, CConfig answers, online configuration store and log sink into
// them, and exports its symbols, as every host must. What it alone proves: the module,
// loaded the ordinary way, works on the host's own objects (every CConfig getter and
// SetOnlineClientConf are called on the very objects the host recorded), the facade and
// the listener registry are one object for both sides, and its executable is the host
// whose symbol table linkage_symbols checks. That an installed tree alone builds a
// working host is install_tinyHost's proof, and is not repeated here.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "confMsgHandlerMgr.h"
#include "config.h"
#include "fixedConfigSource.h"
#include "hostContracts.h"
#include "httpClient.h"
#include "msgTransmit.h"
#include "onlineClientConf.h"
#include "orvelControl.h"
#include "protocolHandler.h"
#include "recordingTransmit.h"
#include "testHostObjects.h"
#include "zulLogMessage.h"

namespace {

struct OnlineConfCall {
    const void* pThis;
    std::map<std::string, std::string> conf;
};

std::vector<const void*> g_configCallers;  // `this` of every CConfig getter call
std::vector<OnlineConfCall> g_onlineConfCalls;
std::vector<std::string> g_failures;  // level-2 log entries

class CHostOnlineConfStore : public CHostContracts::IOnlineConfStore {
public:
    bool SetOnlineClientConf(const COnlineClientConf& store,
                             const std::map<std::string, std::string>& conf) override {
        g_onlineConfCalls.push_back(OnlineConfCall{&store, conf});
        return true;
    }
};

CRecordingTransmit g_transmit;
CRecordingHttpClient g_httpClient;
orvel_test::CFixedConfigSource g_configSource(orvel_test::ConfigAnswers{
    "host-3.1", "upd-2", "linkage-machine", "Linkage OS 7", {"192.0.2.1", "2001:db8::1"}});
CHostOnlineConfStore g_onlineConfStore;
// The host's own objects; constructing them records them as the process-wide instances.
CConfig g_config;
COnlineClientConf g_onlineConf;

class LinkageHostTest : public testing::Test {
protected:
    void SetUp() override {
        g_transmit.m_handlers.clear();
        g_transmit.m_sent.clear();
        g_httpClient.m_vecCalls.clear();
        g_configCallers.clear();
        g_onlineConfCalls.clear();
        g_failures.clear();
        CHostContracts::SetTransmit(&g_transmit);
        CHostContracts::SetHttpClient(&g_httpClient);
        g_configSource.SetCallHook(
            [](const CConfig& config) { g_configCallers.push_back(&config); });
        CHostContracts::SetConfigSource(&g_configSource);
        CHostContracts::SetOnlineConfStore(&g_onlineConfStore);
        CHostContracts::SetLogSink([](zul::ZulLogLevel level, const std::string& text) {
            if (level == zul::ZUL_LOG_ERROR) {
                g_failures.push_back(text);
            }
        });
    }
    void TearDown() override {
        CHostContracts::SetLogSink(nullptr);
        CHostContracts::SetOnlineConfStore(nullptr);
        CHostContracts::SetConfigSource(nullptr);
        CHostContracts::SetHttpClient(nullptr);
        CHostContracts::SetTransmit(nullptr);
        EXPECT_EQ(std::vector<std::string>{}, g_failures);
    }
};

TEST_F(LinkageHostTest, FacadeAndRegistryAreTheOnesTheHostSees) {
    ASSERT_EQ(nullptr, CSingleton<CConfMsgHandlerMgr>::GetInstance());
    {
        COrvelControl control;
        EXPECT_EQ(&control, CSingleton<COrvelControl>::GetInstance());
        ASSERT_TRUE(control.Init("linkage_host"));

        // The host created no registry, so this is the one Init created inside the module.
        CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
        ASSERT_NE(nullptr, pRegistry);
        CCountingListener listener;
        const unsigned long id = pRegistry->AddMsgHandler(&listener);
        ASSERT_NE(0UL, id);
        // The module's push handler runs its registry; the host's listener is called only
        // if that registry is the one the host filed it in.
        ASSERT_TRUE(g_transmit.Deliver("T_MSG_PUSH_CLIENT_CONF", R"({"client_conf":{}})"));
        EXPECT_EQ(1, listener.m_nCalls);
        pRegistry->RemoveMsgHandler(id);
    }
    // Stopping released the module's reference, and the host sees that too.
    EXPECT_EQ(nullptr, CSingleton<CConfMsgHandlerMgr>::GetInstance());
    EXPECT_TRUE(g_transmit.m_handlers.empty());
}

TEST_F(LinkageHostTest, ReplyCarriesTheHostsMachineData) {
    COrvelControl control;
    ASSERT_TRUE(control.Init("linkage_host"));
    ASSERT_TRUE(g_transmit.Deliver("T_MSG_MACHINE_INFO", R"({"cmd_idx":"5","traceId":"tr-1"})"));

    ASSERT_EQ(1u, g_transmit.m_sent.size());
    const CRecordingTransmit::Sent& sent = g_transmit.m_sent[0];
    EXPECT_EQ("T_MSG_MACHINE_INFO_RSP", sent.type);
    EXPECT_EQ("tr-1", sent.traceId);
    EXPECT_EQ(2, sent.nFirst);
    EXPECT_EQ(0, sent.nSecond);
    const std::string kParts[] = {
        R"({"cmd_idx":"5","iresult":1,"sresult":"success","version":"host-3.1",)"
        R"("update_version":"upd-2","machine_name":"linkage-machine","rule_version":"",)",
        R"("os_version":"Linkage OS 7","ip_list":["192.0.2.1","2001:db8::1"],"build_time":)",
    };
    for (const std::string& part : kParts) {
        EXPECT_NE(std::string::npos, sent.body.find(part)) << sent.body;
    }
    // Every getter ran on the CConfig the host recorded, not on a copy of the pointer.
    ASSERT_EQ(5u, g_configCallers.size());
    for (const void* pThis : g_configCallers) {
        EXPECT_EQ(static_cast<const void*>(&g_config), pThis);
    }
}

TEST_F(LinkageHostTest, PushReachesTheHostsOnlineConf) {
    COrvelControl control;
    ASSERT_TRUE(control.Init("linkage_host"));
    ASSERT_TRUE(g_transmit.Deliver("T_MSG_PUSH_CLIENT_CONF",
                                   R"({"client_conf":{"https_enable":"1","mode":"fast"}})"));

    ASSERT_EQ(1u, g_onlineConfCalls.size());
    EXPECT_EQ(static_cast<const void*>(&g_onlineConf), g_onlineConfCalls[0].pThis);
    const std::map<std::string, std::string> expected = {{"https_enable", "1"}, {"mode", "fast"}};
    EXPECT_EQ(expected, g_onlineConfCalls[0].conf);
    EXPECT_EQ(std::vector<bool>{true}, g_httpClient.m_vecCalls);
    std::string value;
    EXPECT_TRUE(control.GetSwitchByKey("mode", value));
    EXPECT_EQ("fast", value);
}

}  // namespace
