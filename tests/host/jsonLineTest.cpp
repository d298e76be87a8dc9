// The host's reader of one JSON object: which texts it takes, and what it gives for each
// member (kinds, string bytes, numbers as written, compound values written compactly).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jsonLine.h"

namespace {

using Kind = CJsonLine::Kind;
using Outcome = CJsonLine::Outcome;

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::kObject:
            return "object";
        case Outcome::kNotJson:
            return "not JSON";
        case Outcome::kNotObject:
            return "not an object";
    }
    return "?";
}

TEST(JsonLineTest, Outcomes) {
    struct Case {
        std::string text;
        Outcome expected;
    };
    const Case cases[] = {
        {"{}", Outcome::kObject},
        {" \t\r\n{ \"a\" : 1 }\t\r\n ", Outcome::kObject},
        // A byte-order mark counts only when whole.
        {"\xEF\xBB\xBF{}", Outcome::kObject},
        {"\xEF\xBB{}", Outcome::kNotJson},
        {"\xBF{}", Outcome::kNotJson},
        {"", Outcome::kNotJson},
        {"   ", Outcome::kNotJson},
        {"not json", Outcome::kNotJson},
        {"{", Outcome::kNotJson},
        {"{\"a\":1", Outcome::kNotJson},
        {"{\"a\":1} trailing", Outcome::kNotJson},
        {"{}{}", Outcome::kNotJson},
        {"{\"a\":1,}", Outcome::kNotJson},
        {"{\"a\"}", Outcome::kNotJson},
        {"{a:1}", Outcome::kNotJson},
        {"{'a':1}", Outcome::kNotJson},
        {"{\"a\":\"\\uD800\"}", Outcome::kNotJson},
        {"{\"a\":\"\\x\"}", Outcome::kNotJson},
        {std::string("{\"a\":\"x\0y\"}", 11), Outcome::kNotJson},
        {std::string("{\"a\":\"x\ny\"}", 11), Outcome::kNotJson},
        // A NUL byte is no end of the text.
        {std::string("{\"a\":1}\0", 8), Outcome::kNotJson},
        {std::string("{\"a\":1}\0trailing", 16), Outcome::kNotJson},
        {"{\"a\":NaN}", Outcome::kNotJson},
        {"{\"a\":Infinity}", Outcome::kNotJson},
        {"{\"a\":tru}", Outcome::kNotJson},
        {"{\"a\":/* c */1}", Outcome::kNotJson},
        // Runs of number characters that are no JSON number.
        {"{\"a\":01}", Outcome::kNotJson},
        {"{\"a\":-}", Outcome::kNotJson},
        {"{\"a\":1.}", Outcome::kNotJson},
        {"{\"a\":.5}", Outcome::kNotJson},
        {"{\"a\":1e}", Outcome::kNotJson},
        {"{\"a\":1e+}", Outcome::kNotJson},
        {"{\"a\":+1}", Outcome::kNotJson},
        {"{\"a\":1-2}", Outcome::kNotJson},
        {"{\"a\":1.2.3}", Outcome::kNotJson},
        {"{\"a\":--1}", Outcome::kNotJson},
        {"{\"a\":0x10}", Outcome::kNotJson},
        {"{\"a\":[1 2]}", Outcome::kNotJson},
        // Valid JSON whose root is no object.
        {"[]", Outcome::kNotObject},
        {"[\"get_switch\",\"a\"]", Outcome::kNotObject},
        {"\"{}\"", Outcome::kNotObject},
        {"42", Outcome::kNotObject},
        {"-0.5e-3", Outcome::kNotObject},
        {"null", Outcome::kNotObject},
        {"true", Outcome::kNotObject},
        {"false", Outcome::kNotObject},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CJsonLine line;
        EXPECT_STREQ(OutcomeName(c.expected), OutcomeName(line.Read(c.text)));
        if (c.expected != Outcome::kObject) {
            EXPECT_TRUE(line.Members().empty());
        }
    }
}

TEST(JsonLineTest, MemberKindsAndTexts) {
    CJsonLine line;
    ASSERT_EQ(Outcome::kObject,
              line.Read("{\"n\":null,\"f\":false,\"t\":true,\"num\":-1.5E+3,\"s\":\"a\\\"b\","
                        "\"arr\":[ 1 , \"x\" ],\"obj\":{ \"k\" : [ ] },\"n\":2}"));
    struct Expected {
        const char* name;
        Kind kind;
        const char* text;
    };
    const Expected expected[] = {
        {"n", Kind::kNull, ""},
        {"f", Kind::kFalse, ""},
        {"t", Kind::kTrue, ""},
        {"num", Kind::kNumber, "-1.5E+3"},
        {"s", Kind::kString, "a\"b"},
        {"arr", Kind::kArray, "[1,\"x\"]"},
        {"obj", Kind::kObject, "{\"k\":[]}"},
        // A repeated name is given again, in its place; the caller decides.
        {"n", Kind::kNumber, "2"},
    };
    const std::vector<CJsonLine::Member>& members = line.Members();
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].name, members[i].name);
        EXPECT_EQ(static_cast<int>(expected[i].kind), static_cast<int>(members[i].kind));
        EXPECT_EQ(expected[i].text, members[i].text);
    }
}

// Any JSON number keeps its text byte for byte, as a member and inside a compound value,
// also where a double cannot hold it.
TEST(JsonLineTest, NumbersKeepTheirText) {
    const std::string longDigits(400, '9');
    const std::string numbers[] = {
        "0",
        "-0",
        "7",
        "-0.0",
        "1.50",
        "-0.5E+3",
        "1e-2",
        "2E2",
        "0e0",
        "1e99999999999",
        "1e-99999999999",
        "-1e+99999999999",
        "0.00000000001e-2147483639",
        "123456789012345678901234567890",
        "18446744073709551616",
        longDigits,
        "-" + longDigits + "." + longDigits + "e-" + longDigits,
    };
    for (const std::string& number : numbers) {
        SCOPED_TRACE(number);
        CJsonLine line;
        ASSERT_EQ(Outcome::kObject, line.Read("{\"v\":" + number + ",\"a\":[" + number + ", " +
                                              number + "],\"o\":{\"k\": " + number + "}}"));
        ASSERT_EQ(3u, line.Members().size());
        EXPECT_EQ(static_cast<int>(Kind::kNumber), static_cast<int>(line.Members()[0].kind));
        EXPECT_EQ(number, line.Members()[0].text);
        EXPECT_EQ("[" + number + "," + number + "]", line.Members()[1].text);
        EXPECT_EQ("{\"k\":" + number + "}", line.Members()[2].text);
    }
}

// Digits, signs and dots inside strings (names, values, escapes) are no numbers, and the
// numbers around them keep their own texts in order.
TEST(JsonLineTest, NumbersBesideStrings) {
    CJsonLine line;
    ASSERT_EQ(Outcome::kObject,
              line.Read("{\"1e5\":\"-1.5\\\"2\",\"x\":[1.0,\"3e3\",-2],\"y\":10E1}"));
    const std::vector<CJsonLine::Member>& members = line.Members();
    ASSERT_EQ(3u, members.size());
    EXPECT_EQ("1e5", members[0].name);
    EXPECT_EQ("-1.5\"2", members[0].text);
    EXPECT_EQ("[1.0,\"3e3\",-2]", members[1].text);
    EXPECT_EQ("10E1", members[2].text);
}

TEST(JsonLineTest, StringBytes) {
    struct Case {
        std::string json;  // the value as written in the line
        std::string bytes;
    };
    const Case cases[] = {
        {"\"\"", ""},
        {"\"\\u0000\"", std::string(1, '\0')},
        {"\"a\\u0000b\"", std::string("a\0b", 3)},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"\\u00e9\\u20AC\"", "\xC3\xA9\xE2\x82\xAC"},
        {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
        // Bytes that are not UTF-8 stay as they are.
        {"\"\xFF\xFE\"", "\xFF\xFE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        CJsonLine line;
        ASSERT_EQ(Outcome::kObject, line.Read("{\"s\":" + c.json + "}"));
        ASSERT_EQ(1u, line.Members().size());
        EXPECT_EQ(static_cast<int>(Kind::kString), static_cast<int>(line.Members()[0].kind));
        EXPECT_EQ(c.bytes, line.Members()[0].text);
    }

    // A name holding NUL is that name, not a shorter one.
    CJsonLine line;
    ASSERT_EQ(Outcome::kObject, line.Read("{\"get_switch\\u0000\":1}"));
    ASSERT_EQ(1u, line.Members().size());
    EXPECT_EQ(std::string("get_switch\0", 11), line.Members()[0].name);
}

// Inside a compound value strings are written again, escaped; NUL stays in them.
TEST(JsonLineTest, CompoundStringsEscaped) {
    CJsonLine line;
    ASSERT_EQ(Outcome::kObject,
              line.Read("{\"o\":{\"k\\u0000\":\"v\\u0000w\",\"q\":\"\\\"\\\\\\n\\u0001\"}}"));
    ASSERT_EQ(1u, line.Members().size());
    EXPECT_EQ("{\"k\\u0000\":\"v\\u0000w\",\"q\":\"\\\"\\\\\\n\\u0001\"}", line.Members()[0].text);
}

TEST(JsonLineTest, ArrayStrings) {
    struct Case {
        const char* array;
        bool bAllStrings;
        std::vector<std::string> strings;
    };
    const Case cases[] = {
        {"[]", true, {}},
        {"[\"192.0.2.1\"]", true, {"192.0.2.1"}},
        {"[\"a\",\"\",\"a\\u0000\"]", true, {"a", "", std::string("a\0", 2)}},
        {"[\"a\",2]", false, {}},
        {"[1,\"a\"]", false, {}},
        {"[\"a\",null]", false, {}},
        {"[\"a\",[\"b\"]]", false, {}},
        {"[[\"b\"],\"a\"]", false, {}},
        {"[\"a\",{\"b\":\"c\"}]", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.array);
        CJsonLine line;
        ASSERT_EQ(Outcome::kObject, line.Read(std::string("{\"a\":") + c.array + "}"));
        ASSERT_EQ(1u, line.Members().size());
        const CJsonLine::Member& member = line.Members()[0];
        EXPECT_EQ(static_cast<int>(Kind::kArray), static_cast<int>(member.kind));
        EXPECT_EQ(c.bAllStrings, member.bAllStrings);
        EXPECT_EQ(c.strings, member.strings);
    }
}

// Nesting far beyond what a recursive reader's stack holds: read, or refused, without a
// crash. A sanitizer build's larger frames make a recursive reader fail here sooner.
TEST(JsonLineTest, DeepNestingIsReadIteratively) {
    const size_t depth = 200000;
    CJsonLine line;
    ASSERT_EQ(Outcome::kObject,
              line.Read("{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}"));
    ASSERT_EQ(1u, line.Members().size());
    EXPECT_EQ(std::string(depth, '[') + std::string(depth, ']'), line.Members()[0].text);

    std::string objects;
    for (size_t i = 0; i < depth; ++i) {
        objects += "{\"k\":";
    }
    objects += "1" + std::string(depth, '}');
    EXPECT_EQ(Outcome::kObject, line.Read(objects));

    EXPECT_EQ(Outcome::kNotObject, line.Read(std::string(1000000, '[')));
    EXPECT_EQ(Outcome::kNotJson, line.Read("{\"a\":" + std::string(1000000, '[') + "}"));
    EXPECT_EQ(Outcome::kNotJson, line.Read(std::string(1000000, '{')));
}

// One object reads several texts; each read starts afresh.
TEST(JsonLineTest, ReadAgainStartsAfresh) {
    CJsonLine line;
    ASSERT_EQ(Outcome::kObject, line.Read("{\"a\":1,\"b\":[\"x\"]}"));
    ASSERT_EQ(Outcome::kObject, line.Read("{\"c\":2}"));
    ASSERT_EQ(1u, line.Members().size());
    EXPECT_EQ("c", line.Members()[0].name);
    EXPECT_EQ("2", line.Members()[0].text);
    EXPECT_EQ(Outcome::kNotJson, line.Read("{\"c\":"));
    EXPECT_TRUE(line.Members().empty());
}

}  // namespace
