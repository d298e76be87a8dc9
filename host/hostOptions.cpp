#include "hostOptions.h"

#include <cstring>

#include "jsonLine.h"

namespace {

using Kind = CJsonLine::Kind;

}  // namespace

std::string CHostOptions::Usage() {
    return "usage: orvel-host [--process-name NAME] [--refuse TYPE]... [--no-online-conf]\n"
           "                  [--machine JSON] [--demo] [--help]\n"
           "\n"
           "Hosts liborvelControl.so and drives it with one JSON object per line on standard\n"
           "input; prints one JSON event per line on standard output. With --demo, or when\n"
           "standard input is a terminal, it runs a built-in session instead.\n"
           "\n"
           "  --process-name NAME  the process name given to Init (default orvel-host)\n"
           "  --refuse TYPE        refuse AddHandler for message type TYPE (repeatable)\n"
           "  --no-online-conf     record no COnlineClientConf\n"
           "  --machine JSON       override CConfig's answers, e.g.\n"
           "                       "
           "'{\"version\":\"9.9\",\"update_version\":\"\",\"machine_name\":\"m\",\n"
           "                         \"sys_info\":\"OS\",\"ip_list\":[\"192.0.2.1\"]}'\n"
           "  --demo               run the built-in session\n"
           "  --help               print this text\n";
}

CHostOptions::Outcome CHostOptions::Parse(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool bTakesValue = std::strcmp(arg, "--process-name") == 0 ||
                                 std::strcmp(arg, "--refuse") == 0 ||
                                 std::strcmp(arg, "--machine") == 0;
        if (bTakesValue && i + 1 >= argc) {
            m_strError = std::string(arg) + " needs a value";
            return Outcome::kBad;
        }
        if (std::strcmp(arg, "--help") == 0) {
            return Outcome::kHelp;
        } else if (std::strcmp(arg, "--process-name") == 0) {
            m_strProcessName = argv[++i];
        } else if (std::strcmp(arg, "--refuse") == 0) {
            m_setRefused.insert(argv[++i]);
        } else if (std::strcmp(arg, "--machine") == 0) {
            if (!ApplyMachine(argv[++i])) {
                return Outcome::kBad;
            }
        } else if (std::strcmp(arg, "--no-online-conf") == 0) {
            m_bOnlineConf = false;
        } else if (std::strcmp(arg, "--demo") == 0) {
            m_bDemo = true;
        } else {
            m_strError = std::string("unknown option ") + arg;
            return Outcome::kBad;
        }
    }
    return Outcome::kRun;
}

bool CHostOptions::ApplyMachine(const std::string& json) {
    CJsonLine line;
    if (line.Read(json) != CJsonLine::Outcome::kObject) {
        m_strError = "--machine needs a JSON object";
        return false;
    }
    for (const CJsonLine::Member& member : line.Members()) {
        if (member.name == "ip_list") {
            if (member.kind != Kind::kArray || !member.bAllStrings) {
                m_strError = "--machine: \"ip_list\" must be an array of strings";
                return false;
            }
            m_machineData.OverrideIpList(member.strings);
            continue;
        }
        void (CMachineData::*pOverride)(const std::string&) = nullptr;
        if (member.name == "version") {
            pOverride = &CMachineData::OverrideClientVersion;
        } else if (member.name == "update_version") {
            pOverride = &CMachineData::OverrideUpdateVersion;
        } else if (member.name == "machine_name") {
            pOverride = &CMachineData::OverrideMachineName;
        } else if (member.name == "sys_info") {
            pOverride = &CMachineData::OverrideSysInfo;
        } else {
            m_strError = "--machine: unknown member \"" + member.name + "\"";
            return false;
        }
        if (member.kind != Kind::kString) {
            m_strError = "--machine: \"" + member.name + "\" must be a string";
            return false;
        }
        (m_machineData.*pOverride)(member.text);
    }
    return true;
}
