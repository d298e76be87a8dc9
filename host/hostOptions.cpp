/*
 * Turns the command line into the settings a session runs with. Parse walks the words from left to
 * right, splits off a value, sorts the name into value options and flags, and stores the result in
 * the members the getters read; a --machine value goes through ApplyMachine into m_machineData.
 * The returned Outcome tells the caller what to do next, and kBad comes with a message in
 * m_strError. Members are not reset between calls, so one object serves one command line.
 */
#include "hostOptions.h"

#include "jsonLine.h"

namespace {

using Kind = CJsonLine::Kind;

}  // namespace

// Ends with a newline and is also the head of Help(), so a change to the synopsis shows in both.
std::string CHostOptions::Usage() {
    return "usage: orvel-host [--process-name NAME] [--refuse TYPE]... [--no-online-conf]\n"
           "                  [--machine JSON] [--input FILE | --demo] [--version] [-h|--help]\n";
}

// The std::string around the first literal makes + join text. Unlike Usage() and Help(), the
// result has no newline at its end.
std::string CHostOptions::Version() { return std::string("orvel-host ") + ORVEL_HOST_VERSION; }

std::string CHostOptions::Help() {
    // This text is kept by hand: a new option needs an entry here, one in Usage(), and its name in
    // one of the two lists in Parse.
    return Usage() +
           "\n"
           "Hosts liborvelControl.so and drives it with one JSON object per input line; prints\n"
           "one JSON event per line on standard output. Input lines come from standard input,\n"
           "or from FILE with --input. With --demo, or when standard input is a terminal and\n"
           "no --input is given, it runs a built-in session instead.\n"
           "\n"
           "Options (a value follows as the next word or after '=', as in --refuse=TYPE):\n"
           "  --process-name NAME  the process name given to Init (default orvel-host)\n"
           "  --refuse TYPE        refuse AddHandler for message type TYPE (repeatable)\n"
           "  --no-online-conf     record no COnlineClientConf\n"
           "  --machine JSON       override CConfig's answers, e.g.\n"
           "                       "
           "'{\"version\":\"9.9\",\"update_version\":\"\",\"machine_name\":\"m\",\n"
           "                         \"sys_info\":\"OS\",\"ip_list\":[\"192.0.2.1\"]}'\n"
           "  --input FILE         read the input lines from FILE; - is standard input, also\n"
           "                       when it is a terminal\n"
           "  --demo               run the built-in session\n"
           "  --version            print the version\n"
           "  -h, --help           print this text\n"
           "\n"
           "Input lines (one JSON object each; blank lines are skipped):\n"
           "  {\"deliver\":TYPE,\"body\":BODY}  deliver a message of TYPE; a string BODY is the\n"
           "                                body text, any other value is sent as its JSON text\n"
           "  {\"get_switch\":KEY}            COrvelControl::GetSwitchByKey(KEY)\n"
           "  {\"add_listener\":NAME}         file a configuration listener, reports its id\n"
           "  {\"remove_listener\":ID}        withdraw the listener with that id\n"
           "\n"
           "Message types:\n"
           "  T_MSG_MACHINE_INFO      the machine-information request, body\n"
           "                          {\"cmd_idx\":\"7\",\"traceId\":\"t-7\"}; the reply is a "
           "send\n"
           "                          event of type T_MSG_MACHINE_INFO_RSP\n"
           "  T_MSG_PUSH_CLIENT_CONF  a configuration push, body\n"
           "                          "
           "{\"client_conf\":{\"https_enable\":\"1\",\"name\":\"value\"}}\n"
           "\n"
           "Events: add_handler, init, send, log, https, online_conf, notify, listener,\n"
           "listener_removed, switch, undelivered, error, remove_handler, stopped. Every\n"
           "event an input line causes (a refusal, the module's log lines and sends\n"
           "included) names that line as \"line\":N, counted from 1. At the end of input\n"
           "the host stops the module, prints {\"event\":\"stopped\"} and exits 0.\n";
}

// Stops at the first fault, and what earlier words set stays set, so the settings are complete
// only after kRun.
CHostOptions::Outcome CHostOptions::Parse(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool bInlineValue = false;
        const size_t equals = name.find('=');
        // Only a word starting with "--" is split, and at its first '=': "--input=a=b" gives the
        // name "--input" and the value "a=b", while "-h=x" stays whole and is refused as unknown.
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
            // Tells "--refuse=", whose value is empty, from "--refuse", whose value is the next
            // word; the empty value alone could not.
            bInlineValue = true;
        }
        const bool bTakesValue = name == "--process-name" || name == "--refuse" ||
                                 name == "--machine" || name == "--input";
        const bool bFlag = name == "--no-online-conf" || name == "--demo" || name == "--version" ||
                           name == "--help" || name == "-h";
        if (!bTakesValue && !bFlag) {
            // Quotes the word as typed, since name has already lost any "=value" part.
            m_strError = "unknown option " + std::string(argv[i]);
            return Outcome::kBad;
        }
        if (bFlag && bInlineValue) {
            m_strError = name + " takes no value";
            return Outcome::kBad;
        }
        if (bTakesValue && !bInlineValue) {
            if (i + 1 >= argc) {
                m_strError = name + " needs a value";
                return Outcome::kBad;
            }
            // The next word is taken whatever it looks like: "--refuse --demo" refuses the type
            // "--demo" and starts no demo. Moving i on keeps the loop from reading the value as an
            // option.
            value = argv[++i];
        }

        // Help and version end the parse here, so words after them go unread: "--help --bogus"
        // gives kHelp, but "--bogus --help" gives kBad. The check after the loop is skipped as
        // well.
        if (name == "--help" || name == "-h") {
            return Outcome::kHelp;
        } else if (name == "--version") {
            return Outcome::kVersion;
        } else if (name == "--process-name") {
            m_strProcessName = value;
        } else if (name == "--refuse") {
            m_setRefused.insert(value);
        } else if (name == "--machine") {
            if (!ApplyMachine(value)) {
                return Outcome::kBad;
            }
        } else if (name == "--input") {
            // An empty m_strInputPath means that no --input was given, so an empty value cannot be
            // stored as a path.
            if (value.empty()) {
                m_strError = "--input needs a file name, or - for standard input";
                return Outcome::kBad;
            }
            m_strInputPath = value;
        } else if (name == "--no-online-conf") {
            m_bOnlineConf = false;
        } else {
            // Only --demo is left at this point. A new flag needs its own branch above, or it
            // would switch the demo on.
            m_bDemo = true;
        }
    }
    // Checked after the loop so that the order of the two options does not matter.
    if (m_bDemo && !m_strInputPath.empty()) {
        m_strError = "--demo and --input exclude each other";
        return Outcome::kBad;
    }
    return Outcome::kRun;
}

// Applies the members in the order of the text, straight to m_machineData. When one is refused,
// those before it stay applied, and Parse gives up with kBad.
bool CHostOptions::ApplyMachine(const std::string& json) {
    CJsonLine line;
    // Text that is no JSON and JSON of another kind, such as [1], get the same message.
    if (line.Read(json) != CJsonLine::Outcome::kObject) {
        m_strError = "--machine needs a JSON object";
        return false;
    }
    for (const CJsonLine::Member& member : line.Members()) {
        if (member.name == "ip_list") {
            // One element of another kind clears bAllStrings for the whole array, so ["a",5] is
            // refused rather than cut down to "a".
            if (member.kind != Kind::kArray || !member.bAllStrings) {
                m_strError = "--machine: \"ip_list\" must be an array of strings";
                return false;
            }
            m_machineData.OverrideIpList(member.strings);
            continue;
        }
        // The four string members differ only in the setter, so the chain picks it and they share
        // one kind check and one call. The name is judged before the kind: {"foo":1} is reported
        // as an unknown member, not as a wrong kind.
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
        // The kind must be checked because text is filled for other kinds too: {"version":9}
        // arrives with the text "9" and would otherwise pass as a string.
        if (member.kind != Kind::kString) {
            m_strError = "--machine: \"" + member.name + "\" must be a string";
            return false;
        }
        (m_machineData.*pOverride)(member.text);
    }
    return true;
}
