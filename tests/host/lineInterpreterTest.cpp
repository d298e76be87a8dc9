// The host's input line rules: which lines become which command, and the reason each
// refused line gives.

#include <string>

#include <gtest/gtest.h>

#include "lineInterpreter.h"

namespace {

using CommandKind = HostCommand::Kind;

// Shared by all the refusals of an id, so a wrong type, a sign, a fraction, an exponent and a
// value past 2^64-1 must give the very same text.
const char kIdRule[] = "remove_listener needs a whole number id from 0 to 18446744073709551615";

// Gives the kind as text so that a failed comparison prints a command name and not a number. A new
// kind needs its own case here, because two kinds without one would both give "?" and compare
// equal.
const char* KindName(CommandKind kind) {
    switch (kind) {
        case CommandKind::kDeliver:
            return "deliver";
        case CommandKind::kGetSwitch:
            return "get_switch";
        case CommandKind::kAddListener:
            return "add_listener";
        case CommandKind::kRemoveListener:
            return "remove_listener";
    }
    return "?";
}

// Where a line breaks several rules, the expected reason also fixes which check comes first. A
// repeated "frobnicate" is reported as unknown, not repeated, and {"deliver":7} is refused for its
// type before its lack of a body is noticed. A lone body counts as no command, since body belongs
// to deliver and names no command itself.
TEST(LineInterpreterTest, RefusedLines) {
    struct Case {
        std::string line;
        const char* reason;
    };
    // The reasons separate bad JSON from good JSON with a bad value. 01 and +1 break the JSON
    // number grammar, so the line is not JSON, while -0, 1.0 and 1e99999999999 are proper JSON
    // numbers and fail only the id rule. The million open brackets never close, yet the expected
    // reason is that the line is no object, so the answer has to come from how the line begins and
    // not from reading it to its end.
    const Case cases[] = {
        {"not json", "line is not JSON"},
        {"", "line is not JSON"},
        {"{\"get_switch\":\"a\"", "line is not JSON"},
        {"{\"get_switch\":\"a\"} trailing", "line is not JSON"},
        {"{\"get_switch\":\"\\uD800\"}", "line is not JSON"},
        {"{\"remove_listener\":01}", "line is not JSON"},
        {"{\"remove_listener\":+1}", "line is not JSON"},
        {"[\"get_switch\",\"a\"]", "line is not a JSON object"},
        {"\"get_switch\"", "line is not a JSON object"},
        {"42", "line is not a JSON object"},
        {"null", "line is not a JSON object"},
        {std::string(1000000, '['), "line is not a JSON object"},
        {"{}", "no command"},
        {"{\"body\":\"x\"}", "no command"},
        {"{\"frobnicate\":1}", "unknown member"},
        {"{\"get_switch\\u0000\":\"a\"}", "unknown member"},
        {"{\"Get_Switch\":\"a\"}", "unknown member"},
        {"{\"get_switch\":\"a\",\"frobnicate\":1}", "unknown member"},
        {"{\"frobnicate\":1,\"frobnicate\":1}", "unknown member"},
        {"{\"get_switch\":\"a\",\"get_switch\":\"b\"}", "repeated member"},
        {"{\"body\":1,\"body\":2,\"deliver\":\"T\"}", "repeated member"},
        {"{\"deliver\":\"T\",\"body\":1,\"deliver\":\"T\"}", "repeated member"},
        {"{\"get_switch\":\"a\",\"add_listener\":\"b\"}", "more than one command"},
        {"{\"deliver\":\"T\",\"body\":\"x\",\"remove_listener\":1}", "more than one command"},
        {"{\"get_switch\":\"a\",\"body\":\"x\"}", "body belongs to deliver"},
        {"{\"remove_listener\":1,\"body\":\"x\"}", "body belongs to deliver"},
        {"{\"deliver\":\"T_MSG_MACHINE_INFO\"}", "deliver needs a body"},
        // The commands' types.
        {"{\"deliver\":7,\"body\":\"x\"}", "deliver needs a string type"},
        {"{\"deliver\":null,\"body\":\"x\"}", "deliver needs a string type"},
        {"{\"deliver\":[\"T\"],\"body\":\"x\"}", "deliver needs a string type"},
        {"{\"deliver\":{},\"body\":\"x\"}", "deliver needs a string type"},
        {"{\"deliver\":7}", "deliver needs a string type"},
        {"{\"get_switch\":true}", "get_switch needs a string key"},
        {"{\"get_switch\":1}", "get_switch needs a string key"},
        {"{\"get_switch\":[\"a\"]}", "get_switch needs a string key"},
        {"{\"add_listener\":null}", "add_listener needs a string name"},
        {"{\"add_listener\":false}", "add_listener needs a string name"},
        {"{\"add_listener\":[\"x\"]}", "add_listener needs a string name"},
        {"{\"add_listener\":{\"x\":\"y\"}}", "add_listener needs a string name"},
        // The id: a whole number from 0 to 2^64-1 as a JSON number.
        {"{\"remove_listener\":\"1\"}", kIdRule},
        {"{\"remove_listener\":null}", kIdRule},
        {"{\"remove_listener\":true}", kIdRule},
        {"{\"remove_listener\":[1]}", kIdRule},
        {"{\"remove_listener\":-1}", kIdRule},
        {"{\"remove_listener\":-0}", kIdRule},
        {"{\"remove_listener\":1.0}", kIdRule},
        {"{\"remove_listener\":0.5}", kIdRule},
        {"{\"remove_listener\":1e2}", kIdRule},
        {"{\"remove_listener\":1E0}", kIdRule},
        {"{\"remove_listener\":0e0}", kIdRule},
        {"{\"remove_listener\":18446744073709551616}", kIdRule},
        {"{\"remove_listener\":18446744073709551620}", kIdRule},
        {"{\"remove_listener\":99999999999999999999999999999999999999999999}", kIdRule},
        {"{\"remove_listener\":" + std::string(400, '1') + "}", kIdRule},
        {"{\"remove_listener\":1e99999999999}", kIdRule},
    };
    for (const Case& c : cases) {
        // The cut keeps the million-bracket line from flooding the output when a check fails.
        SCOPED_TRACE(c.line.size() > 200 ? c.line.substr(0, 200) + "..." : c.line);
        // Both are fresh for each row, so a reason left by an earlier line can't satisfy the
        // check.
        HostCommand command;
        std::string error;
        EXPECT_FALSE(CLineInterpreter::Interpret(c.line, command, error));
        // One side is a std::string, so this compares characters and not pointers.
        EXPECT_EQ(c.reason, error);
    }
}

// The type, key or listener name is expected in text, the body only for deliver and the id only
// for remove_listener. The rows give empty or 0 for whatever a command doesn't use, so those
// fields must hold that in the result too.
TEST(LineInterpreterTest, AcceptedLines) {
    struct Case {
        std::string line;
        CommandKind kind;
        std::string text;
        std::string body;
        // Must be 64 bits wide, as on 64-bit Linux, to hold the largest id in the table.
        unsigned long id;
    };
    // A well-formed array nested 200000 levels deep, 400000 characters in all, which must come
    // back unchanged. Code that recursed once per bracket could run out of stack here.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // 400 nines are far above the largest double, about 1.8e308, so the number survives only if
    // its digits are kept as text.
    const std::string longDigits(400, '9');
    // Strings holding a NUL are built with an explicit length, because std::string("a\0b") would
    // stop at the NUL and hold just "a". For a body that isn't a string, blanks between tokens go
    // but number spelling stays: 1.50 doesn't become 1.5, and -0 keeps its sign.
    const Case cases[] = {
        {"{\"deliver\":\"T_MSG_MACHINE_INFO\",\"body\":\"{\\\"cmd_idx\\\":\\\"7\\\"}\"}",
         CommandKind::kDeliver, "T_MSG_MACHINE_INFO", "{\"cmd_idx\":\"7\"}", 0},
        {"{\"body\":\"x\",\"deliver\":\"T\"}", CommandKind::kDeliver, "T", "x", 0},
        {" \t{ \"deliver\" : \"T\" , \"body\" : \"\" } \t", CommandKind::kDeliver, "T", "", 0},
        {"{\"deliver\":\"\",\"body\":\"x\"}", CommandKind::kDeliver, "", "x", 0},
        // A string body is its bytes, NUL and bytes that are not UTF-8 included.
        {"{\"deliver\":\"T\",\"body\":\"a\\u0000b\"}", CommandKind::kDeliver, "T",
         std::string("a\0b", 3), 0},
        {"{\"deliver\":\"T\",\"body\":\"\xFF\"}", CommandKind::kDeliver, "T", "\xFF", 0},
        // Any other body is its JSON text, compact, numbers as written.
        {"{\"deliver\":\"T\",\"body\":null}", CommandKind::kDeliver, "T", "null", 0},
        {"{\"deliver\":\"T\",\"body\":true}", CommandKind::kDeliver, "T", "true", 0},
        {"{\"deliver\":\"T\",\"body\":false}", CommandKind::kDeliver, "T", "false", 0},
        {"{\"deliver\":\"T\",\"body\":-0.5E+3}", CommandKind::kDeliver, "T", "-0.5E+3", 0},
        {"{\"deliver\":\"T\",\"body\":" + longDigits + "}", CommandKind::kDeliver, "T", longDigits,
         0},
        {"{\"deliver\":\"T\",\"body\": { \"client_conf\" : { \"a\" : \"1\" } , \"n\" : [ 1.50 "
         ", 1e99999999999 , -0 ] } }",
         CommandKind::kDeliver, "T",
         "{\"client_conf\":{\"a\":\"1\"},\"n\":[1.50,1e99999999999,-0]}", 0},
        {"{\"deliver\":\"T\",\"body\":[0.00000000001e-2147483639]}", CommandKind::kDeliver, "T",
         "[0.00000000001e-2147483639]", 0},
        {"{\"deliver\":\"T\",\"body\":" + deep + "}", CommandKind::kDeliver, "T", deep, 0},
        {"{\"get_switch\":\"k\"}", CommandKind::kGetSwitch, "k", "", 0},
        {"{\"get_switch\":\"\"}", CommandKind::kGetSwitch, "", "", 0},
        {"{\"get_switch\":\"1e99999999999\"}", CommandKind::kGetSwitch, "1e99999999999", "", 0},
        {"{\"get_switch\":\"k\\u0000x\"}", CommandKind::kGetSwitch, std::string("k\0x", 3), "", 0},
        {"{\"add_listener\":\"l\"}", CommandKind::kAddListener, "l", "", 0},
        {"{\"remove_listener\":0}", CommandKind::kRemoveListener, "", "", 0},
        {"{\"remove_listener\":42}", CommandKind::kRemoveListener, "", "", 42},
        {"{\"remove_listener\":18446744073709551615}", CommandKind::kRemoveListener, "", "",
         18446744073709551615ul},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.size() > 200 ? c.line.substr(0, 200) + "..." : c.line);
        HostCommand command;
        std::string error;
        // A refused line ends the test here, since the fields checked below mean nothing without a
        // command; the streamed error shows why it was refused.
        ASSERT_TRUE(CLineInterpreter::Interpret(c.line, command, error)) << error;
        EXPECT_STREQ(KindName(c.kind), KindName(command.kind));
        // std::string equality covers the whole length, so bytes after an embedded NUL count as
        // well.
        EXPECT_EQ(c.text, command.text);
        EXPECT_EQ(c.body, command.body);
        EXPECT_EQ(c.id, command.id);
    }
}

// The id's digits alone, at the edges of an unsigned 64-bit value's range.
TEST(LineInterpreterTest, ParseId) {
    struct Case {
        const char* text;
        bool bValid;
        unsigned long id;
    };
    // The limit is 1844674407370955161 * 10 + 5, so after those 19 digits a last digit of 5 fits
    // while 6 and 9 don't. 18446744073709551625 has a larger prefix and would wrap round to 9 in
    // 64 bits, so looking at the last digit alone isn't enough. "00" is valid here, although a
    // JSON line can't write an id with a leading zero. Signs and blanks, which strtoul would
    // accept, must be refused.
    const Case cases[] = {
        {"0", true, 0},
        {"00", true, 0},
        {"9", true, 9},
        {"1844674407370955161", true, 1844674407370955161ul},
        {"18446744073709551609", true, 18446744073709551609ul},
        {"18446744073709551614", true, 18446744073709551614ul},
        {"18446744073709551615", true, 18446744073709551615ul},
        {"18446744073709551616", false, 0},
        {"18446744073709551619", false, 0},
        {"18446744073709551625", false, 0},
        {"19999999999999999999", false, 0},
        {"184467440737095516150", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1.0", false, 0},
        {"1e2", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A value that no row expects, so that any write to id shows.
        unsigned long id = 12345;
        EXPECT_EQ(c.bValid, CLineInterpreter::ParseId(c.text, id));
        // A refusal must leave the caller's id as it was, so refused rows expect 12345 and the 0
        // in their table entry isn't used.
        EXPECT_EQ(c.bValid ? c.id : 12345ul, id);
    }
}

}  // namespace
