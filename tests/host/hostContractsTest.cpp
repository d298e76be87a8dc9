// The reference host's contract definitions: what they forward to when a program has
// installed nothing, what an installed object receives, and that a null installation
// gives the default back.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config.h"
#include "fixedConfigSource.h"
#include "hostContracts.h"
#include "msgTransmit.h"
#include "onlineClientConf.h"

namespace {

using ConfMap = std::map<std::string, std::string>;

// Every CConfig answer as one list, in getter order; the address list joined by ",".
std::vector<std::string> Answers(CConfig& config) {
    std::vector<std::string> answers(5);
    config.GetClientVersion(answers[0]);
    config.GetUpdateVersion(answers[1]);
    config.GetMachineName(answers[2]);
    config.GetSysInfo(answers[3]);
    std::vector<std::string> ipList;
    config.GetLocalIpList(ipList, 2);
    for (const std::string& ip : ipList) {
        answers[4] += (answers[4].empty() ? "" : ",") + ip;
    }
    return answers;
}

class CRecordingStore : public CHostContracts::IOnlineConfStore {
public:
    bool SetOnlineClientConf(const COnlineClientConf& store, const ConfMap& conf) override {
        m_pStore = &store;
        m_confs.push_back(conf);
        return false;
    }
    const COnlineClientConf* m_pStore = nullptr;
    std::vector<ConfMap> m_confs;
};

class CNamedTransmit : public IMsgTransmit {
public:
    bool AddHandler(const std::string&, IProtocolHandler*) override { return false; }
    bool RemoveHandler(const std::string&, IProtocolHandler*) override { return false; }
    bool SendMsg(const std::string&, const std::string&, const std::string&, int, int) override {
        return false;
    }
};

class HostContractsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_data.OverrideClientVersion("data-version");
        m_data.OverrideUpdateVersion("data-update");
        m_data.OverrideMachineName("data-name");
        m_data.OverrideSysInfo("data-os");
        m_data.OverrideIpList({"192.0.2.1", "192.0.2.2", "192.0.2.3"});
        CHostContracts::SetMachineData(&m_data);
        CHostContracts::SetOnlineConfSink([this](const ConfMap& conf) { m_sunk.push_back(conf); });
    }
    void TearDown() override {
        CHostContracts::SetTransmit(nullptr);
        CHostContracts::SetConfigSource(nullptr);
        CHostContracts::SetOnlineConfStore(nullptr);
        CHostContracts::SetOnlineConfSink(nullptr);
        CHostContracts::SetMachineData(nullptr);
        CSingleton<CConfig>::m_pInstance = nullptr;
        CSingleton<COnlineClientConf>::m_pInstance = nullptr;
    }

    CMachineData m_data;
    std::vector<ConfMap> m_sunk;
};

const std::vector<std::string> kDataAnswers = {"data-version", "data-update", "data-name",
                                               "data-os", "192.0.2.1,192.0.2.2"};

TEST_F(HostContractsTest, DefaultsAnswerFromMachineDataAndSink) {
    CConfig config;
    COnlineClientConf store;
    EXPECT_EQ(kDataAnswers, Answers(config));
    EXPECT_TRUE(store.SetOnlineClientConf({{"https_enable", "1"}}));
    EXPECT_EQ((std::vector<ConfMap>{{{"https_enable", "1"}}}), m_sunk);

    // Without a sink the set is dropped, still with success.
    CHostContracts::SetOnlineConfSink(nullptr);
    EXPECT_TRUE(store.SetOnlineClientConf({{"a", "b"}}));
    EXPECT_EQ(1u, m_sunk.size());

    // The default transmitter accepts every handler.
    EXPECT_TRUE(GetMsgTransmitInstance()->AddHandler("T", nullptr));
    EXPECT_TRUE(GetHttpInstance()->SetHttpsEnable(true));
}

TEST_F(HostContractsTest, InstalledObjectsReplaceTheDefaultAndNullRestoresIt) {
    CConfig config;
    COnlineClientConf store;
    orvel_test::CFixedConfigSource source(orvel_test::ConfigAnswers{
        "src-version", "src-update", "src-name", "src-os", {"198.51.100.9"}});
    std::vector<const CConfig*> callers;
    source.SetCallHook([&callers](const CConfig& caller) { callers.push_back(&caller); });
    CRecordingStore recordingStore;
    CNamedTransmit transmit;
    CHostContracts::SetConfigSource(&source);
    CHostContracts::SetOnlineConfStore(&recordingStore);
    CHostContracts::SetTransmit(&transmit);

    EXPECT_EQ(&transmit, GetMsgTransmitInstance());
    EXPECT_EQ((std::vector<std::string>{"src-version", "src-update", "src-name", "src-os",
                                        "198.51.100.9"}),
              Answers(config));
    // The getter's result is the source's.
    std::string info;
    EXPECT_TRUE(config.GetSysInfo(info));
    source.SetResult(false);
    EXPECT_FALSE(config.GetSysInfo(info));
    EXPECT_EQ(2, source.IpListLimit());
    // Each call names the object the caller used.
    EXPECT_EQ(std::vector<const CConfig*>(7, &config), callers);
    EXPECT_FALSE(store.SetOnlineClientConf({{"mode", "fast"}}));
    EXPECT_EQ(&store, recordingStore.m_pStore);
    EXPECT_EQ((std::vector<ConfMap>{{{"mode", "fast"}}}), recordingStore.m_confs);
    EXPECT_TRUE(m_sunk.empty());

    CHostContracts::SetConfigSource(nullptr);
    CHostContracts::SetOnlineConfStore(nullptr);
    CHostContracts::SetTransmit(nullptr);
    EXPECT_NE(static_cast<IMsgTransmit*>(&transmit), GetMsgTransmitInstance());
    EXPECT_EQ(kDataAnswers, Answers(config));
    EXPECT_TRUE(store.SetOnlineClientConf({{"mode", "slow"}}));
    EXPECT_EQ((std::vector<ConfMap>{{{"mode", "slow"}}}), m_sunk);
    EXPECT_EQ(1u, recordingStore.m_confs.size());
}

}  // namespace
