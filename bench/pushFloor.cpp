#include "pushFloor.h"

#include <cstdlib>

#include "httpClient.h"
#include "onlineClientConf.h"
#include "protocol/json.h"
#include "zulLogMessage.h"

void CPushFloor::Build(const std::string& body, ConfMap& conf) {
    rapidjson::Document doc;
    doc.Parse(body.data(), body.size());
    const auto member = doc.FindMember("client_conf");
    for (auto it = member->value.MemberBegin(); it != member->value.MemberEnd(); ++it) {
        if (it->value.IsString()) {
            conf.emplace_hint(conf.end(), it->name.GetString(), it->value.GetString());
        }
    }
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
    ConfMap conf;
    Build(body, conf);
    Apply(conf, pListener);
    return conf.size();
}
