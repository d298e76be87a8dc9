#include "hostContracts.h"

#include <atomic>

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

// Function-local statics: a program may start the module from its own static objects.
CSilentTransmit& SilentTransmit() {
    static CSilentTransmit s_transmit;
    return s_transmit;
}
CSilentHttpClient& SilentHttpClient() {
    static CSilentHttpClient s_client;
    return s_client;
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
std::atomic<const CMachineData*>& MachineDataSlot() {
    static std::atomic<const CMachineData*> s_slot{nullptr};
    return s_slot;
}
CHostContracts::OnlineConfSink& OnlineConfSlot() {
    static CHostContracts::OnlineConfSink s_sink;
    return s_sink;
}

}  // namespace

void CHostContracts::SetTransmit(IMsgTransmit* pTransmit) { TransmitSlot().store(pTransmit); }

void CHostContracts::SetHttpClient(IHttpClient* pHttpClient) {
    HttpClientSlot().store(pHttpClient);
}

void CHostContracts::SetMachineData(const CMachineData* pMachineData) {
    MachineDataSlot().store(pMachineData);
}

void CHostContracts::SetOnlineConfSink(OnlineConfSink sink) { OnlineConfSlot() = std::move(sink); }

IMsgTransmit* CHostContracts::Transmit() {
    IMsgTransmit* pTransmit = TransmitSlot().load();
    return pTransmit != nullptr ? pTransmit : &SilentTransmit();
}

IHttpClient* CHostContracts::HttpClient() {
    IHttpClient* pClient = HttpClientSlot().load();
    return pClient != nullptr ? pClient : &SilentHttpClient();
}

const CMachineData& CHostContracts::MachineData() {
    const CMachineData* pData = MachineDataSlot().load();
    return pData != nullptr ? *pData : RealMachineData();
}

void CHostContracts::DeliverOnlineConf(const std::map<std::string, std::string>& conf) {
    const OnlineConfSink& sink = OnlineConfSlot();
    if (sink) {
        sink(conf);
    }
}

// ---- the host contracts the control module binds to ----

IMsgTransmit* GetMsgTransmitInstance() { return CHostContracts::Transmit(); }

IHttpClient* GetHttpInstance() { return CHostContracts::HttpClient(); }

bool CConfig::GetClientVersion(std::string& version) {
    version = CHostContracts::MachineData().ClientVersion();
    return true;
}

bool CConfig::GetUpdateVersion(std::string& version) {
    version = CHostContracts::MachineData().UpdateVersion();
    return true;
}

bool CConfig::GetMachineName(std::string& name) {
    name = CHostContracts::MachineData().MachineName();
    return true;
}

bool CConfig::GetSysInfo(std::string& info) {
    info = CHostContracts::MachineData().SysInfo();
    return true;
}

bool CConfig::GetLocalIpList(std::vector<std::string>& ipList, int nMaxCount) {
    CHostContracts::MachineData().LocalIpList(ipList, nMaxCount);
    return true;
}

bool COnlineClientConf::SetOnlineClientConf(const std::map<std::string, std::string>& conf) {
    CHostContracts::DeliverOnlineConf(conf);
    return true;
}
