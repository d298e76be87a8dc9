#include "pushBody.h"

#include <cstdio>

namespace {

// Whether switch i carries its other name in the given generation: its tenth has been
// renamed an odd number of times in generations 0 to generation.
bool IsRenamed(int i, int generation) {
    const int slot = i % 10;
    const int renames = (generation >= slot ? 1 : 0) + (generation >= slot + 10 ? 1 : 0);
    return renames % 2 == 1;
}

}  // namespace

std::string CPushBody::SwitchName(int i) {
    char name[32];
    std::snprintf(name, sizeof(name), "switch_name_%06d", i);
    return name;
}

std::string CPushBody::ChangingName(int i, int generation) {
    return IsRenamed(i, generation) ? SwitchName(i) + "_r" : SwitchName(i);
}

std::string CPushBody::Make(int nSwitches) { return MakeBody(nSwitches, -1); }

std::string CPushBody::MakeChanging(int nSwitches, int generation) {
    return MakeBody(nSwitches, generation);
}

std::string CPushBody::MakeBody(int nSwitches, int generation) {
    std::string body = "{\"client_conf\":{\"https_enable\":\"1\"";
    for (int i = 0; i + 1 < nSwitches; ++i) {
        body += ",\"";
        body += generation < 0 ? SwitchName(i) : ChangingName(i, generation);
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
