/*
 * Drives COrvelControlPrivate directly: a map goes in through SetMapConf, comes back out through
 * GetSwitchByKey, and SetHttpsConf turns the stored https_enable text into a host call and a log
 * line. The host is the CFakeHost singleton, whose recorded lines, HTTPS calls and events are
 * compared with literal expectations. That recorder and the registry singleton are process-wide,
 * so the fixture resets both before a test, and loops that count host calls reset the recorder for
 * each case. Two tests also run Init and UnInit to check what a stop releases and what it keeps.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "confMsgHandlerMgr.h"
#include "control/orvelControlPrivate.h"
#include "controlTestSupport.h"
#include "fakeHost.h"

namespace {

using orvel_test::CFakeHost;
using orvel_test::LogLines;
using ConfMap = std::map<std::string, std::string>;

// The files of the module's source tree named name, whatever their folder.
std::vector<std::filesystem::path> SourceFilesNamed(const std::string& name) {
    std::vector<std::filesystem::path> found;
    // ORVEL_SOURCE_DIR has to be a string literal, since the compiler joins it to "/src". The
    // iterator throws when that folder does not exist.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(ORVEL_SOURCE_DIR "/src")) {
        if (entry.is_regular_file() && entry.path().filename() == name) {
            found.push_back(entry.path());
        }
    }
    return found;
}

int LineCount(const std::filesystem::path& path) {
    std::ifstream file(path);
    int count = 0;
    // A last line without a newline still counts, so the result is the highest line number in the
    // file. A file that cannot be opened gives 0.
    for (std::string line; std::getline(file, line);) {
        ++count;
    }
    return count;
}

// m_private is constructed before SetUp and destroyed after TearDown, when the registry has
// already been reset. A test that starts it with Init should therefore stop it in its own body.
class SwitchStoreTest : public testing::Test {
protected:
    void SetUp() override {
        CFakeHost::Get().Reset();
        orvel_test::ResetRegistrySingleton();
    }
    void TearDown() override { orvel_test::ResetRegistrySingleton(); }

    void Set(ConfMap conf) { m_private.SetMapConf(conf); }

    // The switches among names that the store answers for.
    ConfMap Probe(const std::vector<std::string>& names) {
        ConfMap found;
        for (const std::string& name : names) {
            std::string value = "<untouched>";
            if (m_private.GetSwitchByKey(name, value)) {
                found[name] = value;
            } else {
                EXPECT_EQ("<untouched>", value) << name;
            }
        }
        return found;
    }

    COrvelControlPrivate m_private;
};

TEST_F(SwitchStoreTest, EmptyBeforeAnyPushAndLeavesOutputAlone) {
    for (const char* name : {"", "https_enable", "a", "client_conf"}) {
        SCOPED_TRACE(name);
        std::string value = "held before";
        EXPECT_FALSE(m_private.GetSwitchByKey(name, value));
        EXPECT_EQ("held before", value);
    }
}

// Only the return value tells a stored empty string from an absent name, so a caller must not
// judge by the text.
TEST_F(SwitchStoreTest, EmptyValueIsAValue) {
    Set({{"a", ""}});
    std::string value = "held before";
    EXPECT_TRUE(m_private.GetSwitchByKey("a", value));
    EXPECT_EQ("", value);
}

struct ReplaceCase {
    const char* name;
    ConfMap before;
    ConfMap after;
};

TEST_F(SwitchStoreTest, SetMapConfReplacesTheWholeStore) {
    // std::string compares bytes as unsigned, so in the byte case "\x01" sorts before "a", and
    // "\xc3\xa9" falls between "a" and "\xff".
    const std::vector<ReplaceCase> cases = {
        {"into an empty store", {}, {{"a", "1"}, {"b", "2"}}},
        {"some gone, some new", {{"a", "1"}, {"b", "2"}}, {{"b", "3"}, {"c", "4"}}},
        {"every name new, between the old ones",
         {{"b", "1"}, {"d", "2"}},
         {{"a", "3"}, {"c", "4"}, {"e", "5"}}},
        {"every old name gone", {{"a", "1"}, {"c", "2"}, {"e", "3"}}, {{"b", "4"}, {"d", "5"}}},
        {"same names, new values", {{"a", "1"}, {"b", "2"}}, {{"a", ""}, {"b", "20"}}},
        {"bytes above 0x7f sort last",
         {{"a", "1"}, {"\xff", "2"}},
         {{"\x01", "3"}, {"\xff", "4"}, {"\xc3\xa9", "5"}}},
        {"empty map empties the store", {{"a", "1"}, {"b", "2"}}, {}},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Probing the names of both maps exposes leftovers. In the second case a, b, b and c are
        // asked for and must give just b=3 and c=4; a surviving a=1 would fail the comparison. The
        // repeated b is harmless, as Probe writes the same entry twice. "" and "z" occur in no
        // case.
        std::vector<std::string> names = {"", "z"};
        for (const ConfMap* pConf : {&c.before, &c.after}) {
            for (const auto& entry : *pConf) {
                names.push_back(entry.first);
            }
        }
        Set(c.before);
        ConfMap after = c.after;
        m_private.SetMapConf(after);
        EXPECT_EQ(c.after, after);  // only read
        EXPECT_EQ(c.after, Probe(names));
    }
}

TEST_F(SwitchStoreTest, NamesAreExact) {
    Set({{"https_enable", "1"}});
    // The explicit length 13 covers the 12 characters and the zero byte after them. Without it the
    // string would end at that byte and equal the valid name.
    EXPECT_EQ((ConfMap{{"https_enable", "1"}}),
              Probe({"https_enable", "HTTPS_ENABLE", "Https_enable", "https_enable ",
                     " https_enable", "https_enabl", std::string("https_enable\0", 13)}));
}

struct HttpsCase {
    std::string value;
    std::vector<std::string> logs;
    std::vector<bool> calls;
};

// 4294967296 is 2^32: its low 32 bits are 0, so the line shows 0, while the full value is nonzero
// and switches HTTPS on. 2147483648 is 2^31 and wraps to -2147483648. An empty value acts like an
// absent switch, with no line and no call.
TEST_F(SwitchStoreTest, SetHttpsConfAppliesTheStoredSwitch) {
    const std::vector<HttpsCase> cases = {
        {"1", {"4:https usr conf:1"}, {true}},
        {"0", {"4:https usr conf:0"}, {false}},
        {"2", {"4:https usr conf:2"}, {true}},
        {"-1", {"4:https usr conf:-1"}, {true}},
        // The line takes the value as a 32-bit int; the switch follows the full value.
        {"4294967296", {"4:https usr conf:0"}, {true}},
        {"4294967297", {"4:https usr conf:1"}, {true}},
        {"2147483648", {"4:https usr conf:-2147483648"}, {true}},
        // Text that is no number converts to 0 and turns HTTPS off; the line is written.
        {"yes", {"4:https usr conf:0"}, {false}},
        {"", {}, {}},
    };
    for (const HttpsCase& c : cases) {
        SCOPED_TRACE("https_enable=\"" + c.value + "\"");
        CFakeHost::Get().Reset();
        Set({{"https_enable", c.value}, {"other", "x"}});
        m_private.SetHttpsConf();
        EXPECT_EQ(c.logs, LogLines());
        EXPECT_EQ(c.calls, CFakeHost::Get().HttpsCalls());
    }
}

TEST_F(SwitchStoreTest, SetHttpsConfWithoutTheSwitchDoesNothing) {
    for (const ConfMap& conf : {ConfMap{}, ConfMap{{"HTTPS_ENABLE", "1"}},
                                ConfMap{{"https_enable ", "1"}, {"https", "1"}}}) {
        SCOPED_TRACE(conf.empty() ? "empty store" : conf.begin()->first);
        CFakeHost::Get().Reset();
        Set(conf);
        m_private.SetHttpsConf();
        EXPECT_EQ(std::vector<std::string>{}, LogLines());
        EXPECT_EQ(std::vector<bool>{}, CFakeHost::Get().HttpsCalls());
    }
}

TEST_F(SwitchStoreTest, SwitchDroppedByALaterMapLeavesHttpsAsItWas) {
    Set({{"https_enable", "1"}});
    m_private.SetHttpsConf();
    Set({{"other", "x"}});
    // The store has no https_enable by now, so this call must add nothing; the single entries
    // expected below come from the first call.
    m_private.SetHttpsConf();

    EXPECT_EQ(std::vector<bool>{true}, CFakeHost::Get().HttpsCalls());
    EXPECT_EQ(std::vector<std::string>{"4:https usr conf:1"}, LogLines());
    EXPECT_EQ((ConfMap{{"other", "x"}}), Probe({"https_enable", "other"}));
}

TEST_F(SwitchStoreTest, StoreOutlivesTheStop) {
    ASSERT_TRUE(m_private.Init("orvel-host"));
    Set({{"a", "1"}, {"b", ""}});
    m_private.UnInit();
    // The module held the only reference, so its stop destroys the registry, while the store stays
    // with m_private and is not cleared.
    EXPECT_EQ(nullptr, CSingleton<CConfMsgHandlerMgr>::GetInstance());
    EXPECT_EQ((ConfMap{{"a", "1"}, {"b", ""}}), Probe({"a", "b", "c"}));
}

// The destructor stops the module again after an explicit UnInit: that second stop must not
// release a reference the module no longer holds, nor remove handlers a second time.
TEST_F(SwitchStoreTest, SecondStopReleasesNothing) {
    {
        COrvelControlPrivate module;
        ASSERT_TRUE(module.Init("orvel-host"));
        CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
        ASSERT_NE(nullptr, pRegistry);
        CSingleton<CConfMsgHandlerMgr>::NewInstance();  // another module's reference
        ASSERT_EQ(2, CSingleton<CConfMsgHandlerMgr>::m_nRef);

        module.UnInit();
        EXPECT_EQ(1, CSingleton<CConfMsgHandlerMgr>::m_nRef);
        // Drops the events of Init and the first stop, so the check after the block sees only what
        // the destructor does.
        CFakeHost::Get().Reset();
    }
    EXPECT_NE(nullptr, CSingleton<CConfMsgHandlerMgr>::GetInstance());
    EXPECT_EQ(1, CSingleton<CConfMsgHandlerMgr>::m_nRef);
    EXPECT_EQ(std::vector<std::string>{}, CFakeHost::Get().Events());
}

// The informational line is written with the file and line it comes from: the base name
// of one of the module's source files and a line of that file, at level 4, its format
// taking the switch's value.
TEST_F(SwitchStoreTest, HttpsLineNamesItsSourceFileAndLine) {
    for (const char* value : {"1", "-7"}) {
        SCOPED_TRACE(value);
        CFakeHost::Get().Reset();
        Set({{"https_enable", value}});
        m_private.SetHttpsConf();

        const std::vector<orvel_test::LogCall> calls = CFakeHost::Get().LogCalls();
        ASSERT_EQ(1u, calls.size());
        const orvel_test::LogCall& call = calls[0];
        EXPECT_EQ(4, call.level);
        EXPECT_EQ("https usr conf:%d", call.format);
        EXPECT_EQ(std::string("https usr conf:") + value, call.text);
        EXPECT_EQ(std::string::npos, call.file.find('/')) << call.file;
        const std::vector<std::filesystem::path> files = SourceFilesNamed(call.file);
        // With two files of the same name the line could not be tied to either, and with none
        // files[0] would not exist.
        ASSERT_EQ(1u, files.size()) << "\"" << call.file << "\" names no one source file";
        EXPECT_GT(call.line, 0);
        EXPECT_LE(call.line, LineCount(files[0])) << files[0];
        EXPECT_EQ(std::vector<std::string>{"4:https usr conf:" + std::string(value)}, LogLines());
    }
}

}  // namespace
