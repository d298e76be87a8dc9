#include "hostContracts.h"

#include <atomic>
#include <utility>

#include "config.h"
#include "onlineClientConf.h"

namespace {

// Accepts every handler and keeps none, so that a program that installs no transmitter
// still starts the module.
class CSilentTransmit : public IMsgTransmit {
public:
    bool AddHandler(const std::string&, IProtocolHandler*) override { return true; }
    bool RemoveHandler(const std::string&, IProtocolHandler*) override { return true; }
    bool SendMsg(const std::string&, const std::string&, const std::string&, int, int) override {
        return true;
    }
};

class CSilentHttpClient : public IHttpClient {
public:
    bool SetHttpsEnable(bool) override { return true; }
};

// Answers from the installed machine data.
class CMachineDataSource : public CHostContracts::IConfigSource {
public:
    bool GetClientVersion(const CConfig&, std::string& version) override {
        version = Data().ClientVersion();
        return true;
    }
    bool GetUpdateVersion(const CConfig&, std::string& version) override {
        version = Data().UpdateVersion();
        return true;
    }
    bool GetMachineName(const CConfig&, std::string& name) override {
        name = Data().MachineName();
        return true;
    }
    bool GetSysInfo(const CConfig&, std::string& info) override {
        info = Data().SysInfo();
        return true;
    }
    bool GetLocalIpList(const CConfig&, std::vector<std::string>& ipList, int nMaxCount) override {
        Data().LocalIpList(ipList, nMaxCount);
        return true;
    }

private:
    static const CMachineData& Data();
};

// Hands the set to the installed sink, if any.
class CSinkOnlineConfStore : public CHostContracts::IOnlineConfStore {
public:
    bool SetOnlineClientConf(const COnlineClientConf&,
                             const std::map<std::string, std::string>& conf) override;
};

// Function-local statics: a program may start the module from its own static objects.
CSilentTransmit& SilentTransmit() {
    static CSilentTransmit s_transmit;
    return s_transmit;
}
CSilentHttpClient& SilentHttpClient() {
    static CSilentHttpClient s_client;
    return s_client;
}
CMachineDataSource& MachineDataSource() {
    static CMachineDataSource s_source;
    return s_source;
}
CSinkOnlineConfStore& SinkOnlineConfStore() {
    static CSinkOnlineConfStore s_store;
    return s_store;
}
const CMachineData& RealMachineData() {
    static const CMachineData s_data;
    return s_data;
}
std::atomic<IMsgTransmit*>& TransmitSlot() {
    static std::atomic<IMsgTransmit*> s_slot{nullptr};
    return s_slot;
}
std::atomic<IHttpClient*>& HttpClientSlot() {
    static std::atomic<IHttpClient*> s_slot{nullptr};
    return s_slot;
}
std::atomic<CHostContracts::IConfigSource*>& ConfigSourceSlot() {
    static std::atomic<CHostContracts::IConfigSource*> s_slot{nullptr};
    return s_slot;
}
std::atomic<const CMachineData*>& MachineDataSlot() {
    static std::atomic<const CMachineData*> s_slot{nullptr};
    return s_slot;
}
std::atomic<CHostContracts::IOnlineConfStore*>& OnlineConfStoreSlot() {
    static std::atomic<CHostContracts::IOnlineConfStore*> s_slot{nullptr};
    return s_slot;
}
CHostContracts::OnlineConfSink& OnlineConfSinkSlot() {
    static CHostContracts::OnlineConfSink s_sink;
    return s_sink;
}

const CMachineData& CMachineDataSource::Data() {
    const CMachineData* pData = MachineDataSlot().load();
    return pData != nullptr ? *pData : RealMachineData();
}

bool CSinkOnlineConfStore::SetOnlineClientConf(const COnlineClientConf&,
                                               const std::map<std::string, std::string>& conf) {
    const CHostContracts::OnlineConfSink& sink = OnlineConfSinkSlot();
    if (sink) {
        sink(conf);
    }
    return true;
}

}  // namespace

void CHostContracts::SetTransmit(IMsgTransmit* pTransmit) { TransmitSlot().store(pTransmit); }

void CHostContracts::SetHttpClient(IHttpClient* pHttpClient) {
    HttpClientSlot().store(pHttpClient);
}

void CHostContracts::SetConfigSource(IConfigSource* pSource) { ConfigSourceSlot().store(pSource); }

void CHostContracts::SetMachineData(const CMachineData* pMachineData) {
    MachineDataSlot().store(pMachineData);
}

void CHostContracts::SetOnlineConfStore(IOnlineConfStore* pStore) {
    OnlineConfStoreSlot().store(pStore);
}

void CHostContracts::SetOnlineConfSink(OnlineConfSink sink) {
    OnlineConfSinkSlot() = std::move(sink);
}

void CHostContracts::SetLogSink(LogSink sink) {
    zul::CLogMessage::GetInstance()->SetSink(std::move(sink));
}

IMsgTransmit* CHostContracts::Transmit() {
    IMsgTransmit* pTransmit = TransmitSlot().load();
    return pTransmit != nullptr ? pTransmit : &SilentTransmit();
}

IHttpClient* CHostContracts::HttpClient() {
    IHttpClient* pClient = HttpClientSlot().load();
    return pClient != nullptr ? pClient : &SilentHttpClient();
}

CHostContracts::IConfigSource* CHostContracts::ConfigSource() {
    IConfigSource* pSource = ConfigSourceSlot().load();
    return pSource != nullptr ? pSource : &MachineDataSource();
}

CHostContracts::IOnlineConfStore* CHostContracts::OnlineConfStore() {
    IOnlineConfStore* pStore = OnlineConfStoreSlot().load();
    return pStore != nullptr ? pStore : &SinkOnlineConfStore();
}

// ---- the host contracts the control module binds to ----

IMsgTransmit* GetMsgTransmitInstance() { return CHostContracts::Transmit(); }

IHttpClient* GetHttpInstance() { return CHostContracts::HttpClient(); }

bool CConfig::GetClientVersion(std::string& version) {
    return CHostContracts::ConfigSource()->GetClientVersion(*this, version);
}

bool CConfig::GetUpdateVersion(std::string& version) {
    return CHostContracts::ConfigSource()->GetUpdateVersion(*this, version);
}

bool CConfig::GetMachineName(std::string& name) {
    return CHostContracts::ConfigSource()->GetMachineName(*this, name);
}

bool CConfig::GetSysInfo(std::string& info) {
    return CHostContracts::ConfigSource()->GetSysInfo(*this, info);
}

bool CConfig::GetLocalIpList(std::vector<std::string>& ipList, int nMaxCount) {
    return CHostContracts::ConfigSource()->GetLocalIpList(*this, ipList, nMaxCount);
}

bool COnlineClientConf::SetOnlineClientConf(const std::map<std::string, std::string>& conf) {
    return CHostContracts::OnlineConfStore()->SetOnlineClientConf(*this, conf);
}
