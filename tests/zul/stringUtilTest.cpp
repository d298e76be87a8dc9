#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "zulStringUtil.h"

namespace {

using zul::CStringUtil;

struct StringToIntCase {
    const char* text;
    int base;
    long value;
    bool bOk;
};

TEST(StringToIntTest, ConvertsLikeStrtol) {
    const StringToIntCase kCases[] = {
        {"0", 10, 0, true},
        {"1", 10, 1, true},
        {"2", 10, 2, true},
        {"-1", 10, -1, true},
        {"+7", 10, 7, true},
        {" 42", 10, 42, true},  // leading white space is skipped, as strtol does
        {"abc", 10, 0, false},
        {"", 10, 0, false},
        {"-", 10, 0, false},
        {"12abc", 10, 12, false},  // the leading number counts, the flag says it is not all
        {"3 ", 10, 3, false},
        {"ff", 16, 255, true},
        {"0x1A", 16, 26, true},
        {"101", 2, 5, true},
        {"z", 36, 35, true},
        {"9", 8, 0, false},
        {"99999999999999999999", 10, LONG_MAX, false},
        {"-99999999999999999999", 10, LONG_MIN, false},
    };
    for (const StringToIntCase& c : kCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\" base " + std::to_string(c.base));
        bool bOk = !c.bOk;
        EXPECT_EQ(c.value, CStringUtil::StringToInt(c.text, &bOk, c.base));
        EXPECT_EQ(c.bOk, bOk);
        // The flag is optional.
        EXPECT_EQ(c.value, CStringUtil::StringToInt(c.text, nullptr, c.base));
    }
}

TEST(StringToIntTest, StopsAtAnEmbeddedNul) {
    bool bOk = true;
    EXPECT_EQ(5, CStringUtil::StringToInt(std::string("5\0"
                                                      "9",
                                                      3),
                                          &bOk, 10));
    EXPECT_FALSE(bOk);
}

TEST(IntToStringTest, GivesDecimalDigitsAlone) {
    const struct {
        long value;
        const char* text;
    } kCases[] = {
        {0, "0"},
        {1, "1"},
        {61, "61"},
        {1000000, "1000000"},
        {LONG_MAX, "9223372036854775807"},
        {-5, "-5"},
        {LONG_MIN, "-9223372036854775808"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        bool bOk = false;
        EXPECT_EQ(c.text, CStringUtil::IntToString(c.value, &bOk, 10));
        EXPECT_TRUE(bOk);
        EXPECT_EQ(c.text, CStringUtil::IntToString(c.value, nullptr, 10));
    }
}

TEST(IntToStringTest, RejectsABaseOutOfRange) {
    bool bOk = true;
    EXPECT_EQ("", CStringUtil::IntToString(10, &bOk, 1));
    EXPECT_FALSE(bOk);
    EXPECT_EQ("ff", CStringUtil::IntToString(255, &bOk, 16));
    EXPECT_TRUE(bOk);
}

TEST(StringTrimmedTest, RemovesTheIsspaceSetAtBothEnds) {
    const struct {
        std::string text;
        std::string trimmed;
    } kCases[] = {
        {"sb-1234\n", "sb-1234"},
        {" \t\n\v\f\rid \t\n\v\f\r", "id"},
        {"a b\tc", "a b\tc"},  // inner white space stays
        {"", ""},
        {" \n\t ", ""},
        {std::string("\0id\0", 4), std::string("\0id\0", 4)},  // NUL is not white space
        {"\xc2\xa0x", "\xc2\xa0x"},                            // nor is a UTF-8 no-break space
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(c.trimmed, CStringUtil::stringTrimmed(c.text));
    }
}

}  // namespace
