// CHostOptions: the command line of orvel-host.
//
//   --process-name NAME  the name given to Init, the empty name included (default
//                        "orvel-host")
//   --refuse TYPE        the transmitter refuses AddHandler for TYPE; may be repeated
//   --no-online-conf     no COnlineClientConf is recorded
//   --machine JSON       an object overriding CConfig's answers: "version",
//                        "update_version", "machine_name", "sys_info" as strings and
//                        "ip_list" as an array of strings; may be repeated, later members
//                        win
//   --input FILE         read the input lines from FILE, "-" for standard input (also
//                        when it is a terminal)
//   --demo               run the built-in session instead of reading input lines
//   --version            print the program's name and version and exit
//   -h, --help           print the help text and exit
// An option's value follows it as the next word or after "=" (--refuse=TYPE).
//
// Not thread-safe; parse once at start-up.

#ifndef ORVEL_HOST_HOST_OPTIONS_H_
#define ORVEL_HOST_HOST_OPTIONS_H_

#include <set>
#include <string>

#include "machineData.h"

class CHostOptions {
public:
    enum class Outcome { kRun, kHelp, kVersion, kBad };

    // Reads argv[1..argc-1]. kBad with Error() set on an unknown option, a missing or
    // unwanted value, a bad --machine object, or --demo together with --input.
    Outcome Parse(int argc, const char* const* argv);

    // The synopsis, for a bad command line.
    static std::string Usage();
    // The synopsis, the options, the input commands, the message types and the events.
    static std::string Help();
    // "orvel-host VERSION".
    static std::string Version();

    const std::string& ProcessName() const { return m_strProcessName; }
    const std::set<std::string>& RefusedTypes() const { return m_setRefused; }
    bool OnlineConf() const { return m_bOnlineConf; }
    bool Demo() const { return m_bDemo; }
    // Empty when no --input was given; "-" for standard input.
    const std::string& InputPath() const { return m_strInputPath; }
    // The machine data with every --machine override applied.
    const CMachineData& MachineData() const { return m_machineData; }
    const std::string& Error() const { return m_strError; }

private:
    bool ApplyMachine(const std::string& json);

    std::string m_strProcessName = "orvel-host";
    std::set<std::string> m_setRefused;
    bool m_bOnlineConf = true;
    bool m_bDemo = false;
    std::string m_strInputPath;
    CMachineData m_machineData;
    std::string m_strError;
};

#endif  // ORVEL_HOST_HOST_OPTIONS_H_
