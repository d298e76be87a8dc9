#include <gtest/gtest.h>

#include <list>
#include <string>

#include "protocol/json.h"
#include "protocol/jsonHelper.h"

namespace {

// True when a and b have the same structure: types, member names in order, element
// counts and string bytes. Numbers are compared by type alone, since the body parser
// keeps no number's value. The two may differ in their allocators.
template <typename ValueA, typename ValueB>
bool SameShape(const ValueA& a, const ValueB& b) {
    if (a.GetType() != b.GetType()) {
        return false;
    }
    if (a.IsString()) {
        return std::string(a.GetString(), a.GetStringLength()) ==
               std::string(b.GetString(), b.GetStringLength());
    }
    if (a.IsArray()) {
        if (a.Size() != b.Size()) {
            return false;
        }
        for (rapidjson::SizeType i = 0; i < a.Size(); ++i) {
            if (!SameShape(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    if (a.IsObject()) {
        if (a.MemberCount() != b.MemberCount()) {
            return false;
        }
        auto ib = b.MemberBegin();
        for (auto ia = a.MemberBegin(); ia != a.MemberEnd(); ++ia, ++ib) {
            if (!SameShape(ia->name, ib->name) || !SameShape(ia->value, ib->value)) {
                return false;
            }
        }
        return true;
    }
    return true;
}

std::string Nested(size_t depth, bool bBalanced) {
    return std::string(depth, '[') + (bBalanced ? std::string(depth, ']') : std::string());
}

enum class Reading { kFromTheBody, kInPlace };

// Every case of the body's reading runs through both: ParseBody, and ParseBodyInPlace in a
// copy of the body that lives as long as the test.
class ParseBodyTest : public ::testing::TestWithParam<Reading> {
protected:
    bool Parse(const std::string& body, orvel_json::Document& doc) {
        if (GetParam() == Reading::kFromTheBody) {
            return CJsonHelper::ParseBody(body, doc);
        }
        m_copies.push_back(body);
        return CJsonHelper::ParseBodyInPlace(m_copies.back(), doc);
    }

private:
    std::list<std::string> m_copies;  // a list, so that earlier documents stay valid
};

INSTANTIATE_TEST_SUITE_P(Readings, ParseBodyTest,
                         ::testing::Values(Reading::kFromTheBody, Reading::kInPlace),
                         [](const ::testing::TestParamInfo<Reading>& info) {
                             return info.param == Reading::kInPlace ? "InPlace" : "FromTheBody";
                         });

// Bodies without a raw NUL after the root or a byte-order mark, which RapidJSON's own
// Parse reads differently (see below).
TEST_P(ParseBodyTest, AcceptsWhatTheDefaultParseAccepts) {
    const std::string kBodies[] = {
        "{}",
        "[]",
        " \t\r\n{\"a\":[1,-2.5e3,{\"b\":null}],\"c\":\"\\u00e9\\ud83d\\ude00\"} \n",
        "\"text\"",
        "0",
        "-0.0e+0",
        "true",
        "false",
        "null",
        "[1e-400]",                // underflows to zero: accepted
        "[18446744073709551616]",  // beyond 64 bits: a double, accepted
        "[\"\xff\xfe\"]",          // bytes are not checked for UTF-8 by default
        "{\"a\":1,\"a\":2}",
        // rejected
        "",
        " \n\t ",
        "{} x",
        "{}{}",
        "1 2",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{a:1}",
        "[01]",
        "[1.]",
        "[.5]",
        "[1e]",
        "[-]",
        "[+1]",
        "[1e309]",
        "[NaN]",
        "[Infinity]",
        "tru",
        "nul",
        "\"abc",
        "\"a\x01"
        "b\"",
        "\"\\x\"",
        "\"\\u00\"",
        "\"\\ud800\"",
        "/*c*/{}",
        "{}//c",
        "'s'",
        std::string("{\"a\":\0}", 7),
    };
    for (const std::string& body : kBodies) {
        SCOPED_TRACE("body \"" + body + "\"");
        rapidjson::Document plain;
        plain.Parse(body.data(), body.size());
        orvel_json::Document doc;
        const bool bParsed = Parse(body, doc);
        EXPECT_EQ(!plain.HasParseError(), bParsed);
        if (bParsed && !plain.HasParseError()) {
            EXPECT_TRUE(SameShape(plain, doc));
        }
    }
}

TEST_P(ParseBodyTest, ReadsTheWholeBodyByItsLength) {
    using std::string_literals::operator""s;
    const struct {
        const char* name;
        std::string body;
        bool bParsed;
        rapidjson::Type root;  // when parsed
    } kCases[] = {
        // Only JSON white space may follow the root; a NUL does not end the body.
        {"white space after the root", "{} \t\r\n"s, true, rapidjson::kObjectType},
        {"white space around a number", " 123 "s, true, rapidjson::kNumberType},
        {"number at the very end", "123"s, true, rapidjson::kNumberType},
        {"NUL then garbage after an object", "{\"client_conf\":{\"k\":\"v\"}}\0garbage"s, false,
         rapidjson::kNullType},
        {"NUL alone after an object", "{}\0"s, false, rapidjson::kNullType},
        {"NUL after a number", "123\0"s, false, rapidjson::kNullType},
        {"NUL after a string", "\"s\"\0"s, false, rapidjson::kNullType},
        {"NUL after white space", "{} \0"s, false, rapidjson::kNullType},
        {"white space after NUL", "[1]\0 "s, false, rapidjson::kNullType},
        {"NUL before the root", "\0{}"s, false, rapidjson::kNullType},
        {"form feed is no JSON white space", "{}\f"s, false, rapidjson::kNullType},
        {"no-break space is no JSON white space", "{}\xc2\xa0"s, false, rapidjson::kNullType},
        // A byte-order mark is skipped only when whole, and only at the start.
        {"whole mark", "\xEF\xBB\xBF{}"s, true, rapidjson::kObjectType},
        {"whole mark, white space", "\xEF\xBB\xBF {\"a\":\"b\"}\n"s, true, rapidjson::kObjectType},
        {"first two bytes of the mark", "\xEF\xBB{}"s, false, rapidjson::kNullType},
        {"first byte of the mark", "\xEF{}"s, false, rapidjson::kNullType},
        {"last two bytes of the mark", "\xBB\xBF{}"s, false, rapidjson::kNullType},
        {"last byte of the mark", "\xBF{}"s, false, rapidjson::kNullType},
        {"mark alone", "\xEF\xBB\xBF"s, false, rapidjson::kNullType},
        {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}"s, false, rapidjson::kNullType},
        {"mark after white space", " \xEF\xBB\xBF{}"s, false, rapidjson::kNullType},
        {"mark after the root", "{}\xEF\xBB\xBF"s, false, rapidjson::kNullType},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        orvel_json::Document doc;
        EXPECT_EQ(c.bParsed, Parse(c.body, doc));
        EXPECT_EQ(c.bParsed ? c.root : rapidjson::kNullType, doc.GetType());
    }
}

TEST_P(ParseBodyTest, FailureLeavesTheDocumentNull) {
    orvel_json::Document doc;
    ASSERT_TRUE(Parse("{\"cmd_idx\":\"1\"}", doc));
    EXPECT_FALSE(Parse("{\"cmd_idx\":\"2\"", doc));
    EXPECT_TRUE(doc.IsNull());
}

TEST_P(ParseBodyTest, NumberThatBreaksTheConverterIsJustANumber) {
    // RapidJSON 1.1.0 overflows a signed int converting this number and crashes.
    const std::string body = "[0.00000000001e-2147483639]";
    ASSERT_EQ(27u, body.size());
    orvel_json::Document doc;
    ASSERT_TRUE(Parse(body, doc));
    ASSERT_TRUE(doc.IsArray());
    ASSERT_EQ(1u, doc.Size());
    EXPECT_TRUE(doc[0].IsNumber());
}

TEST_P(ParseBodyTest, DepthDoesNotRecurse) {
    // A recursive parse overflows the stack long before a million levels.
    orvel_json::Document open;
    EXPECT_FALSE(Parse(Nested(1000000, false), open));
    orvel_json::Document balanced;
    ASSERT_TRUE(Parse(Nested(200000, true), balanced));
    EXPECT_TRUE(balanced.IsArray());
}

TEST(GetStringByKeyTest, ReadsOnlyStringMembers) {
    const std::string body =
        "{\"s\":\"v\",\"n\":1,\"d\":2.5,\"o\":{\"s\":\"inner\"},\"a\":[\"x\"],\"t\":true,"
        "\"f\":false,\"z\":null,\"e\":\"\",\"nul\":\"ab\\u0000cd\",\"lead\":\"\\u0000cd\","
        "\"k\\u0000x\":\"kx\",\"dup\":\"first\",\"dup\":\"second\",\"S\":\"upper\","
        "\"u\":\"\xc3\xa9\"}";
    orvel_json::Document doc;
    ASSERT_TRUE(CJsonHelper::ParseBody(body, doc));
    const struct {
        std::string key;
        std::string value;
    } kCases[] = {
        {"s", "v"},      {"n", ""},
        {"d", ""},       {"o", ""},
        {"a", ""},       {"t", ""},
        {"f", ""},       {"z", ""},
        {"missing", ""}, {"", ""},
        {"e", ""},       {"nul", "ab"},                   // a value ends at its first NUL
        {"lead", ""},    {std::string("k\0x", 3), "kx"},  // names compare over their full length
        {"k", ""},       {"dup", "first"},
        {"S", "upper"},  // case counts
        {"s ", ""},      {"u", "\xc3\xa9"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE("key \"" + c.key + "\"");
        EXPECT_EQ(c.value, CJsonHelper::GetStringByKey(doc, c.key));
    }
}

TEST(GetStringByKeyTest, FailedParseGivesNothing) {
    // A failed Parse keeps the document's earlier root; the helper must not read it.
    orvel_json::Document doc;
    doc.Parse("{\"traceId\":\"old\"}");
    ASSERT_EQ("old", CJsonHelper::GetStringByKey(doc, "traceId"));
    doc.Parse("{\"traceId\":");
    ASSERT_TRUE(doc.HasParseError());
    EXPECT_EQ("", CJsonHelper::GetStringByKey(doc, "traceId"));
}

TEST(GetStringByKeyTest, RootThatIsNoObjectGivesNothing) {
    const char* kBodies[] = {
        "null",
        // Read as an object, this array's two strings would pass for the member
        // "traceId":"x".
        "[\"traceId\",\"x\"]",
        "[]",
        "5",
        "-1.5",
        "\"traceId\"",
        "true",
        "false",
    };
    for (const char* body : kBodies) {
        SCOPED_TRACE(body);
        orvel_json::Document doc;
        doc.Parse(body);
        ASSERT_FALSE(doc.HasParseError());
        EXPECT_EQ("", CJsonHelper::GetStringByKey(doc, "traceId"));
    }
}

}  // namespace
