#include "benchHost.h"

#include <vector>

#include "config.h"
#include "fixedConfigSource.h"
#include "heapCounter.h"
#include "hostContracts.h"
#include "httpClient.h"
#include "msgTransmit.h"
#include "onlineClientConf.h"
#include "zulLogMessage.h"

namespace {

class CBenchTransmit : public IMsgTransmit {
public:
    bool AddHandler(const std::string& type, IProtocolHandler* pHandler) override {
        return CBenchHost::Get().OnAddHandler(type, pHandler);
    }
    // Reports success even when nothing was removed, as OnRemoveHandler ignores an unknown type or
    // a different handler.
    bool RemoveHandler(const std::string& type, IProtocolHandler* pHandler) override {
        CBenchHost::Get().OnRemoveHandler(type, pHandler);
        return true;
    }
    bool SendMsg(const std::string&, const std::string& body, const std::string&, int,
                 int) override {
        CBenchHost::Get().OnSendMsg(body);
        return true;
    }
};

class CBenchHttpClient : public IHttpClient {
public:
    bool SetHttpsEnable(bool bEnable) override {
        CBenchHost::Get().OnSetHttpsEnable(bEnable);
        return true;
    }
};

class CBenchOnlineConfStore : public CHostContracts::IOnlineConfStore {
public:
    bool SetOnlineClientConf(const COnlineClientConf&,
                             const std::map<std::string, std::string>& conf) override {
        CBenchHost::Get().OnSetOnlineClientConf(conf);
        return true;
    }
};

CBenchTransmit g_transmit;
CBenchHttpClient g_httpClient;
// CConfig answers constants.
orvel_test::CFixedConfigSource g_configSource(orvel_test::ConfigAnswers{
    "3.2.1.4567",
    "20240601",
    "bench-host-01",
    "Debian GNU/Linux 12 (bookworm)",
    {"192.168.10.21", "10.0.0.7", "172.17.0.1"}});
CBenchOnlineConfStore g_onlineConfStore;

// The host's process-wide objects; their constructors record them as the instances.
CConfig* g_pConfig = new CConfig();
COnlineClientConf* g_pOnlineConf = new COnlineClientConf();

}  // namespace

CBenchHost& CBenchHost::Get() {
    static CBenchHost* s_host = new CBenchHost();  // never destroyed: the module may outlive main
    return *s_host;
}

// The log sink captures this, which stays valid because the host is never deleted. Calling Get()
// in here would re-enter the initialisation of its static.
CBenchHost::CBenchHost() {
    CHostContracts::SetTransmit(&g_transmit);
    CHostContracts::SetHttpClient(&g_httpClient);
    CHostContracts::SetConfigSource(&g_configSource);
    CHostContracts::SetOnlineConfStore(&g_onlineConfStore);
    CHostContracts::SetLogSink([this](zul::ZulLogLevel, const std::string&) {
        m_nLogs.fetch_add(1, std::memory_order_relaxed);
    });
}

// Uses find, since operator[] would add a null entry for an unknown type.
IProtocolHandler* CBenchHost::Handler(const std::string& type) const {
    const auto it = m_mapHandlers.find(type);
    return it == m_mapHandlers.end() ? nullptr : it->second;
}

// A second registration for a type replaces the first.
bool CBenchHost::OnAddHandler(const std::string& type, IProtocolHandler* pHandler) {
    m_mapHandlers[type] = pHandler;
    return true;
}

// Erases only while the entry still points at pHandler: if B has replaced A, removing A leaves B
// registered.
void CBenchHost::OnRemoveHandler(const std::string& type, IProtocolHandler* pHandler) {
    const auto it = m_mapHandlers.find(type);
    if (it != m_mapHandlers.end() && it->second == pHandler) {
        m_mapHandlers.erase(it);
    }
}

// The relaxed count does not publish the string, so a reader of LastBody must already be ordered
// after the send.
void CBenchHost::OnSendMsg(const std::string& body) {
    m_strLastBody = body;  // reuses the kept string's room once it is large enough
    m_nSent.fetch_add(1, std::memory_order_relaxed);
}

void CBenchHost::OnSetHttpsEnable(bool bEnable) {
    m_nLastHttps.store(bEnable ? 1 : 0, std::memory_order_relaxed);
}

// The pause is declared before the assignment and lasts until return, so it covers both the new
// nodes and the release of old ones. Names absent from conf disappear from the copy.
void CBenchHost::OnSetOnlineClientConf(const std::map<std::string, std::string>& conf) {
    CHeapPause pause;  // the host's copy is not the module's memory
    m_mapOnlineConf = conf;
}
