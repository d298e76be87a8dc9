// The command line of orvel-host: the forms it takes, what each sets, and the reason each
// refused command line gives.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostOptions.h"
#include "machineData.h"

namespace {

using Outcome = CHostOptions::Outcome;

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::kRun:
            return "run";
        case Outcome::kHelp:
            return "help";
        case Outcome::kVersion:
            return "version";
        case Outcome::kBad:
            return "bad";
    }
    return "?";
}

// Parses args as the words after the program's name.
Outcome Parse(CHostOptions& options, const std::vector<std::string>& args) {
    std::vector<const char*> argv{"orvel-host"};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
    return options.Parse(static_cast<int>(args.size() + 1), argv.data());
}

std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        text += (text.empty() ? "" : " ") + ("'" + arg + "'");
    }
    return text;
}

TEST(HostOptionsTest, AcceptedForms) {
    struct Case {
        std::vector<std::string> args;
        Outcome outcome;
        std::string processName;
        std::set<std::string> refused;
        bool bOnlineConf;
        bool bDemo;
        std::string input;
    };
    const std::string kName = "orvel-host";
    const Case cases[] = {
        {{}, Outcome::kRun, kName, {}, true, false, ""},
        {{"--process-name", "agent"}, Outcome::kRun, "agent", {}, true, false, ""},
        {{"--process-name=agent"}, Outcome::kRun, "agent", {}, true, false, ""},
        {{"--process-name="}, Outcome::kRun, "", {}, true, false, ""},
        {{"--process-name", ""}, Outcome::kRun, "", {}, true, false, ""},
        // The value after "=" runs to the end of the word; the next word is a value
        // whatever it looks like.
        {{"--process-name=a=b"}, Outcome::kRun, "a=b", {}, true, false, ""},
        {{"--process-name", "--demo"}, Outcome::kRun, "--demo", {}, true, false, ""},
        {{"--process-name", "a", "--process-name", "b"}, Outcome::kRun, "b", {}, true, false, ""},
        {{"--refuse", "T_MSG_PUSH_CLIENT_CONF"},
         Outcome::kRun,
         kName,
         {"T_MSG_PUSH_CLIENT_CONF"},
         true,
         false,
         ""},
        {{"--refuse=T_MSG_PUSH_CLIENT_CONF", "--refuse", "T_MSG_MACHINE_INFO", "--refuse=X",
          "--refuse", "X"},
         Outcome::kRun,
         kName,
         {"T_MSG_PUSH_CLIENT_CONF", "T_MSG_MACHINE_INFO", "X"},
         true,
         false,
         ""},
        {{"--refuse="}, Outcome::kRun, kName, {""}, true, false, ""},
        {{"--no-online-conf"}, Outcome::kRun, kName, {}, false, false, ""},
        {{"--demo"}, Outcome::kRun, kName, {}, true, true, ""},
        {{"--demo", "--demo"}, Outcome::kRun, kName, {}, true, true, ""},
        {{"--input", "lines.jsonl"}, Outcome::kRun, kName, {}, true, false, "lines.jsonl"},
        {{"--input=lines.jsonl"}, Outcome::kRun, kName, {}, true, false, "lines.jsonl"},
        {{"--input", "-"}, Outcome::kRun, kName, {}, true, false, "-"},
        {{"--input=-"}, Outcome::kRun, kName, {}, true, false, "-"},
        // The file is only opened when the host starts.
        {{"--input", "/nonexistent/x"}, Outcome::kRun, kName, {}, true, false, "/nonexistent/x"},
        {{"--input", "a", "--input", "b"}, Outcome::kRun, kName, {}, true, false, "b"},
        {{"--machine", "{}"}, Outcome::kRun, kName, {}, true, false, ""},
        {{"--process-name", "p", "--refuse", "R", "--no-online-conf", "--machine",
          "{\"version\":\"9\"}", "--input", "f"},
         Outcome::kRun,
         "p",
         {"R"},
         false,
         false,
         "f"},
        // Help and version end the reading: later words are not looked at.
        {{"-h"}, Outcome::kHelp, kName, {}, true, false, ""},
        {{"--help"}, Outcome::kHelp, kName, {}, true, false, ""},
        {{"--help", "--verbose"}, Outcome::kHelp, kName, {}, true, false, ""},
        {{"--demo", "--input", "-", "-h"}, Outcome::kHelp, kName, {}, true, true, "-"},
        {{"--version"}, Outcome::kVersion, kName, {}, true, false, ""},
        {{"--version", "--help"}, Outcome::kVersion, kName, {}, true, false, ""},
        {{"--help", "--version"}, Outcome::kHelp, kName, {}, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        CHostOptions options;
        EXPECT_STREQ(OutcomeName(c.outcome), OutcomeName(Parse(options, c.args)));
        EXPECT_EQ("", options.Error());
        EXPECT_EQ(c.processName, options.ProcessName());
        EXPECT_EQ(c.refused, options.RefusedTypes());
        EXPECT_EQ(c.bOnlineConf, options.OnlineConf());
        EXPECT_EQ(c.bDemo, options.Demo());
        EXPECT_EQ(c.input, options.InputPath());
    }
}

TEST(HostOptionsTest, RefusedCommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--verbose"}, "unknown option --verbose"},
        {{"--verbose=1"}, "unknown option --verbose=1"},
        {{"-v"}, "unknown option -v"},
        {{"-"}, "unknown option -"},
        {{"--"}, "unknown option --"},
        {{""}, "unknown option "},
        {{"--Demo"}, "unknown option --Demo"},
        {{"-help"}, "unknown option -help"},
        {{"-h=1"}, "unknown option -h=1"},
        {{"extra"}, "unknown option extra"},
        {{"--demo", "extra"}, "unknown option extra"},
        {{"--refuse", "R", "--bogus", "--help"}, "unknown option --bogus"},
        {{"--no-online-conf=yes"}, "--no-online-conf takes no value"},
        {{"--demo="}, "--demo takes no value"},
        {{"--version=1"}, "--version takes no value"},
        {{"--help=x"}, "--help takes no value"},
        {{"--process-name"}, "--process-name needs a value"},
        {{"--refuse"}, "--refuse needs a value"},
        {{"--machine"}, "--machine needs a value"},
        {{"--input"}, "--input needs a value"},
        {{"--demo", "--process-name"}, "--process-name needs a value"},
        {{"--input="}, "--input needs a file name, or - for standard input"},
        {{"--input", ""}, "--input needs a file name, or - for standard input"},
        {{"--demo", "--input", "-"}, "--demo and --input exclude each other"},
        {{"--input=lines.jsonl", "--demo"}, "--demo and --input exclude each other"},
        // --machine: a JSON object of known members, each of its type.
        {{"--machine", "[]"}, "--machine needs a JSON object"},
        {{"--machine", "{\"version\":"}, "--machine needs a JSON object"},
        {{"--machine", ""}, "--machine needs a JSON object"},
        {{"--machine", "\"9.9\""}, "--machine needs a JSON object"},
        {{"--machine", "{} {}"}, "--machine needs a JSON object"},
        {{"--machine={\"version\":1}"}, "--machine: \"version\" must be a string"},
        {{"--machine", "{\"hostname\":\"x\"}"}, "--machine: unknown member \"hostname\""},
        {{"--machine", "{\"Version\":\"x\"}"}, "--machine: unknown member \"Version\""},
        {{"--machine", "{\"version\":1}"}, "--machine: \"version\" must be a string"},
        {{"--machine", "{\"update_version\":null}"},
         "--machine: \"update_version\" must be a string"},
        {{"--machine", "{\"machine_name\":true}"}, "--machine: \"machine_name\" must be a string"},
        {{"--machine", "{\"sys_info\":[\"OS\"]}"}, "--machine: \"sys_info\" must be a string"},
        {{"--machine", "{\"ip_list\":[\"192.0.2.1\",2]}"},
         "--machine: \"ip_list\" must be an array of strings"},
        {{"--machine", "{\"ip_list\":\"192.0.2.1\"}"},
         "--machine: \"ip_list\" must be an array of strings"},
        {{"--machine", "{\"ip_list\":[[\"192.0.2.1\"]]}"},
         "--machine: \"ip_list\" must be an array of strings"},
        {{"--machine", "{\"ip_list\":{}}"}, "--machine: \"ip_list\" must be an array of strings"},
        {{"--machine", "{\"version\":\"1\"}", "--machine", "{\"x\":1}"},
         "--machine: unknown member \"x\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        CHostOptions options;
        EXPECT_STREQ("bad", OutcomeName(Parse(options, c.args)));
        EXPECT_EQ(c.error, options.Error());
    }
}

// Each --machine member overrides its answer alone; the others stay the machine's own.
// Later options and later members win.
TEST(HostOptionsTest, MachineOverrides) {
    struct Case {
        std::vector<std::string> args;
        const std::string* pVersion;  // nullptr: not overridden
        const std::string* pUpdateVersion;
        const std::string* pMachineName;
        const std::string* pSysInfo;
        const std::vector<std::string>* pIpList;
    };
    const std::string kEmpty, k1 = "1", k99 = "9.9", kU = "u", kM = "m", kB = "b", kOs = "OS";
    const std::string kNulNameText("m\0n", 3);
    const std::vector<std::string> noAddresses;
    const std::vector<std::string> oneAddress{"192.0.2.1"};
    const std::vector<std::string> twoAddresses{"192.0.2.1", "2001:db8::1"};
    const Case cases[] = {
        {{"--machine", "{}"}, nullptr, nullptr, nullptr, nullptr, nullptr},
        {{"--machine",
          "{\"version\":\"9.9\",\"update_version\":\"u\",\"machine_name\":\"m\","
          "\"sys_info\":\"OS\",\"ip_list\":[\"192.0.2.1\"]}"},
         &k99,
         &kU,
         &kM,
         &kOs,
         &oneAddress},
        {{"--machine", "{\"machine_name\":\"m\"}"}, nullptr, nullptr, &kM, nullptr, nullptr},
        {{"--machine", "{\"version\":\"\"}"}, &kEmpty, nullptr, nullptr, nullptr, nullptr},
        {{"--machine", "{\"update_version\":\"u\"}"}, nullptr, &kU, nullptr, nullptr, nullptr},
        {{"--machine", "{\"sys_info\":\"OS\"}"}, nullptr, nullptr, nullptr, &kOs, nullptr},
        {{"--machine", "{\"ip_list\":[]}"}, nullptr, nullptr, nullptr, nullptr, &noAddresses},
        {{"--machine={\"ip_list\":[\"192.0.2.1\",\"2001:db8::1\"]}"},
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         &twoAddresses},
        {{"--machine", "{\"machine_name\":\"a\",\"machine_name\":\"b\"}"},
         nullptr,
         nullptr,
         &kB,
         nullptr,
         nullptr},
        {{"--machine", "{\"machine_name\":\"a\",\"version\":\"1\"}", "--machine",
          "{\"machine_name\":\"b\",\"ip_list\":[]}"},
         &k1,
         nullptr,
         &kB,
         nullptr,
         &noAddresses},
        // White space around the object; a name holding NUL.
        {{"--machine", " {\"machine_name\":\"m\\u0000n\"} "},
         nullptr,
         nullptr,
         &kNulNameText,
         nullptr,
         nullptr},
    };
    const CMachineData own;
    std::vector<std::string> ownAddresses;
    own.LocalIpList(ownAddresses, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        CHostOptions options;
        ASSERT_STREQ("run", OutcomeName(Parse(options, c.args))) << options.Error();
        const CMachineData& data = options.MachineData();
        EXPECT_EQ(c.pVersion ? *c.pVersion : own.ClientVersion(), data.ClientVersion());
        EXPECT_EQ(c.pUpdateVersion ? *c.pUpdateVersion : own.UpdateVersion(), data.UpdateVersion());
        EXPECT_EQ(c.pMachineName ? *c.pMachineName : own.MachineName(), data.MachineName());
        EXPECT_EQ(c.pSysInfo ? *c.pSysInfo : own.SysInfo(), data.SysInfo());
        std::vector<std::string> addresses;
        data.LocalIpList(addresses, 1000);
        EXPECT_EQ(c.pIpList ? *c.pIpList : ownAddresses, addresses);
    }
}

}  // namespace
