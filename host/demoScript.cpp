#include "demoScript.h"

std::vector<std::string> CDemoScript::Lines() {
    return {
        R"({"add_listener":"demo-listener"})",
        R"({"deliver":"T_MSG_MACHINE_INFO","body":{"cmd_idx":"1","traceId":"demo-trace-1"}})",
        R"({"deliver":"T_MSG_PUSH_CLIENT_CONF","body":{"client_conf":)"
        R"({"https_enable":"1","log_level":"4","report_interval":"300"}}})",
        R"({"get_switch":"report_interval"})",
    };
}
