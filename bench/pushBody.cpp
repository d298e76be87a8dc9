#include "pushBody.h"

#include <cstdio>

std::string CPushBody::SwitchName(int i) {
    char name[32];
    std::snprintf(name, sizeof(name), "switch_name_%06d", i);
    return name;
}

std::string CPushBody::Make(int nSwitches) {
    std::string body = "{\"client_conf\":{\"https_enable\":\"1\"";
    for (int i = 0; i + 1 < nSwitches; ++i) {
        body += ",\"";
        body += SwitchName(i);
        body += "\":\"";
        if (i % 4 == 3) {
            body += "https://conf.example.invalid/switch/";
        }
        body += std::to_string(i % 1000);
        body += '"';
    }
    body += "}}";
    return body;
}
