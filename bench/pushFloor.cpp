#include "pushFloor.h"

#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "httpClient.h"
#include "onlineClientConf.h"
#include "protocol/json.h"
#include "zulLogMessage.h"

namespace {

using rapidjson::SizeType;

// A decoded name or value holds a NUL only where the body has the escape \u0000 (the
// reader refuses a raw one), so a body without it needs no search per text.
const char kNulEscape[] = "\\u0000";

// A text up to its first NUL, as the module takes names and values.
SizeType UpToNul(const char* text, SizeType length, bool bMayHoldNul) {
    const void* nul = bMayHoldNul ? std::memchr(text, '\0', length) : nullptr;
    return nul == nullptr ? length : static_cast<SizeType>(static_cast<const char*>(nul) - text);
}

// Builds the map from the reader's events. Decoded in place, every name and value stays
// where it is until the parse ends, so a name is kept by pointer until its value comes.
class CConfBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CConfBuilder> {
public:
    CConfBuilder(CPushFloor::ConfMap& conf, bool bMayHoldNul)
        : m_conf(conf), m_bMayHoldNul(bMayHoldNul) {}

    bool Default() {
        m_bValueOfConf = false;
        m_bNextIsConf = false;
        return true;
    }
    // A number is no switch (BaseReaderHandler would pass its text on as a string).
    bool RawNumber(const char*, SizeType, bool) { return Default(); }
    bool String(const char* str, SizeType length, bool) {
        if (m_nDepth == m_nConfDepth && m_bValueOfConf) {
            m_conf.emplace_hint(m_conf.end(), std::piecewise_construct,
                                std::forward_as_tuple(m_pName, m_nNameLength),
                                std::forward_as_tuple(str, UpToNul(str, length, m_bMayHoldNul)));
        }
        return Default();
    }
    bool Key(const char* str, SizeType length, bool) {
        if (m_nDepth == m_nConfDepth) {
            m_pName = str;
            m_nNameLength = UpToNul(str, length, m_bMayHoldNul);
            m_bValueOfConf = true;
        } else if (m_nDepth == 1 && !m_bConfSeen && length == kConfNameLength &&
                   std::memcmp(str, kConfName, kConfNameLength) == 0) {
            m_bConfSeen = true;  // only the first member of that name counts
            m_bNextIsConf = true;
        }
        return true;
    }
    bool StartObject() {
        ++m_nDepth;
        if (m_bNextIsConf) {
            m_nConfDepth = m_nDepth;
        }
        return Default();
    }
    bool EndObject(SizeType) {
        if (m_nDepth == m_nConfDepth) {
            m_nConfDepth = kConfDone;
        }
        --m_nDepth;
        return Default();
    }
    bool StartArray() {
        ++m_nDepth;
        return Default();
    }
    bool EndArray(SizeType) {
        --m_nDepth;
        return Default();
    }

private:
    static constexpr char kConfName[] = "client_conf";
    static constexpr SizeType kConfNameLength = sizeof(kConfName) - 1;

    static constexpr int kConfDone = -1;

    CPushFloor::ConfMap& m_conf;
    const bool m_bMayHoldNul;
    int m_nDepth = 0;
    int m_nConfDepth = kConfDone;  // the depth inside "client_conf" while it is read
    bool m_bConfSeen = false;      // the root had a member "client_conf"
    bool m_bNextIsConf = false;    // the value that comes is the first "client_conf"
    bool m_bValueOfConf = false;   // the value that comes is a member of "client_conf"
    const char* m_pName = nullptr;
    SizeType m_nNameLength = 0;
};

// Default grammar, numbers left as text (a switch is a string; no number is converted).
constexpr unsigned kParseFlags =
    rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;

}  // namespace

void CPushFloor::Build(std::string& text, ConfMap& conf) {
    CConfBuilder builder(conf, text.find(kNulEscape) != std::string::npos);
    rapidjson::InsituStringStream input(&text[0]);
    rapidjson::CrtAllocator stackAllocator;  // not one made on the heap
    rapidjson::Reader reader(&stackAllocator);
    reader.Parse<kParseFlags>(input, builder);
}

void CPushFloor::Apply(const ConfMap& conf, IConfMsgHandler* pListener) {
    COnlineClientConf* pOnlineConf = CSingleton<COnlineClientConf>::GetInstance();
    if (pOnlineConf != nullptr) {
        pOnlineConf->SetOnlineClientConf(conf);
    }
    const auto https = conf.find("https_enable");
    if (https != conf.end() && !https->second.empty()) {
        const long value = std::strtol(https->second.c_str(), nullptr, 10);
        zul::CLogMessage::GetInstance()->log(zul::ZUL_LOG_INFO, "pushFloor.cpp", __LINE__,
                                             "https usr conf:%d", static_cast<int>(value));
        GetHttpInstance()->SetHttpsEnable(value != 0);
    }
    if (pListener != nullptr) {
        pListener->OnConfMsg();
    }
}

size_t CPushFloor::Push(const std::string& body, IConfMsgHandler* pListener) {
    static ConfMap s_kept;  // what lookups would answer from
    ConfMap conf;
    {
        std::string text(body);
        Build(text, conf);
    }
    Apply(conf, pListener);
    const size_t nSwitches = conf.size();
    s_kept = std::move(conf);  // the map kept before is freed here
    return nSwitches;
}
