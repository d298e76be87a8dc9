// Fuzz target: the pushed client configuration handler with any body.
//
// A rejected body must leave the switch store, the host's online configuration and the
// HTTPS switch as they were, notify no listener, and log exactly its one rejection line.
// An applied body must hand the host the string members of the first "client_conf" (names
// and values cut at their first NUL, the first of equal names winning), leave the switch
// store equal to them, apply "https_enable" from them, and notify the listener last, when
// the new store is already in place. The expectation comes from a reading of the body made
// apart from the module, itself checked against RapidJSON's default reading wherever the
// two are meant to agree. Each input is delivered in the four framings of framingCheck.h.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "confMsgHandlerMgr.h"
#include "control/orvelControlPrivate.h"
#include "fakeHost.h"
#include "framingCheck.h"
#include "fuzzCheck.h"
#include "protocol/pushClientConfProHandler.h"
#include "referenceBody.h"

namespace {

using orvel_fuzz::CReferenceBody;
using orvel_fuzz::JsonType;
using orvel_fuzz::ReferenceMember;
using orvel_test::CFakeHost;
using orvel_test::LogEntry;
using ConfMap = std::map<std::string, std::string>;

// What the store holds before every call, so that a rejected body has something to keep.
const ConfMap kPriorStore = {{"https_enable", "1"}, {"prior_switch", "old"}};

COrvelControlPrivate* g_pOwner = nullptr;

// Keys whose stored value is compared: the prior store's, the expected map's, and every
// name and string of the body, which is where a faulty handler would take wrong keys from.
std::set<std::string> ProbeKeys(const CReferenceBody& body, const ConfMap& expected) {
    std::set<std::string> keys = body.Texts();
    for (const auto& entry : kPriorStore) {
        keys.insert(entry.first);
    }
    for (const auto& entry : expected) {
        keys.insert(entry.first);
    }
    return keys;
}

void CheckStore(const std::set<std::string>& keys, const ConfMap& expected, const char* when) {
    for (const std::string& key : keys) {
        std::string value = "\x01unset";
        const bool bFound = g_pOwner->GetSwitchByKey(key, value);
        const auto it = expected.find(key);
        FUZZ_CHECK(bFound == (it != expected.end()), when);
        if (bFound) {
            FUZZ_CHECK(value == it->second, when);
        }
    }
}

// The one listener: counts its calls and checks, while it is being called, that the new
// store is in place and that the host has already been told everything.
class CCheckingListener : public IConfMsgHandler {
public:
    bool OnConfMsg() override {
        ++m_nCalls;
        CheckStore(m_keys, m_expected, "a listener sees the new store");
        m_vecEventsAtCall = CFakeHost::Get().Events();
        return true;
    }

    void Expect(const std::set<std::string>& keys, const ConfMap& expected) {
        m_nCalls = 0;
        m_keys = keys;
        m_expected = expected;
        m_vecEventsAtCall.clear();
    }
    int Calls() const { return m_nCalls; }
    const std::vector<std::string>& EventsAtCall() const { return m_vecEventsAtCall; }

private:
    int m_nCalls = 0;
    std::set<std::string> m_keys;
    ConfMap m_expected;
    std::vector<std::string> m_vecEventsAtCall;
};

CCheckingListener* g_pListener = nullptr;

void SetUpOnce() {
    if (g_pOwner != nullptr) {
        return;
    }
    CFakeHost::Get().Reset();
    g_pOwner = new COrvelControlPrivate();  // lives for the whole run
    g_pListener = new CCheckingListener();
    CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::NewInstance();
    pRegistry->AddMsgHandler(g_pListener);
    pRegistry->OnWork();  // the listener is live from here on
}

// What the handler must reject body with, or null when it must apply it.
const char* ExpectedRejection(const std::string& body, const CReferenceBody& ref) {
    if (body.empty()) {
        return "Push Client Conf Msg Null";
    }
    if (!ref.Parsed()) {
        return "jsonMsg parse error for push conf";
    }
    if (ref.RootType() != JsonType::kObject) {
        return "jsonMsg Empty for push conf";
    }
    const ReferenceMember* pConf = ref.FirstMember("client_conf");
    if (pConf == nullptr || pConf->type != JsonType::kObject) {
        return "Push Client Conf Key Empty.";
    }
    return nullptr;
}

ConfMap ExpectedMap(const CReferenceBody& ref) {
    ConfMap map;
    for (const ReferenceMember& member : ref.FirstMember("client_conf")->members) {
        if (member.type == JsonType::kString) {
            map.emplace(CReferenceBody::CutAtNul(member.name),
                        CReferenceBody::CutAtNul(member.value));
        }
    }
    return map;
}

// Delivers body to a fresh handler over the prior store and checks everything it did.
void Deliver(const std::string& body) {
    const CReferenceBody ref(body);
    orvel_fuzz::CheckDefaultReading(body, ref);
    const char* rejection = ExpectedRejection(body, ref);
    const ConfMap expected = rejection == nullptr ? ExpectedMap(ref) : kPriorStore;
    const std::set<std::string> keys = ProbeKeys(ref, expected);

    ConfMap prior = kPriorStore;
    g_pOwner->SetMapConf(prior);
    CFakeHost& host = CFakeHost::Get();
    host.Reset();
    g_pListener->Expect(keys, expected);

    CPushClientConfProHandler handler(g_pOwner);
    handler.handler(body);

    const std::vector<LogEntry> logs = host.Logs();
    if (rejection != nullptr) {
        FUZZ_CHECK(logs.size() == 1 && logs[0] == (LogEntry{2, rejection}), rejection);
        FUZZ_CHECK(host.OnlineConfs().empty(), "a rejected body leaves the online conf");
        FUZZ_CHECK(host.HttpsCalls().empty(), "a rejected body leaves the HTTPS switch");
        FUZZ_CHECK(host.Events().size() == 1, "a rejected body only logs");
        FUZZ_CHECK(g_pListener->Calls() == 0, "a rejected body notifies nobody");
        CheckStore(keys, kPriorStore, "a rejected body leaves the store");
        return;
    }

    // Applied: the host's copy, then the HTTPS switch with its line, then the listener.
    std::vector<std::string> events = {"online_conf"};
    std::vector<LogEntry> expectedLogs;
    const auto https = expected.find("https_enable");
    if (https != expected.end() && !https->second.empty()) {
        const long converted = std::strtol(https->second.c_str(), nullptr, 10);
        const std::string line = "https usr conf:" + std::to_string(static_cast<int>(converted));
        expectedLogs.push_back(LogEntry{4, line});
        events.push_back("log:4:" + line);
        events.push_back(converted != 0 ? "https:1" : "https:0");
    }
    FUZZ_CHECK(logs == expectedLogs, "an applied body logs only the HTTPS line");
    FUZZ_CHECK(host.Events() == events, "the host is told in the fixed order");
    const auto confs = host.OnlineConfs();
    FUZZ_CHECK(confs.size() == 1 && confs[0] == expected, "the host gets the string members");
    FUZZ_CHECK(g_pListener->Calls() == 1, "an applied body notifies the listener once");
    FUZZ_CHECK(g_pListener->EventsAtCall() == events, "the listener is notified last");
    CheckStore(keys, expected, "the store holds the string members");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUpOnce();
    const std::string body(reinterpret_cast<const char*>(data), size);
    // What a push makes the module apply, as the host sees it.
    auto applied = []() { return CFakeHost::Get().OnlineConfs(); };
    orvel_fuzz::DeliverFramings(body, size, "jsonMsg parse error for push conf", Deliver, applied);
    return 0;
}
