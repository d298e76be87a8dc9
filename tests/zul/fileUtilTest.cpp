#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "zulFileUtil.h"

namespace {

using zul::CFileUtil;

// A private directory with one regular file of 5000 known bytes.
class FileUtilTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "zulFileUtilXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        m_dir = pattern;
        m_file = m_dir + "/data";
        for (int i = 0; i < 5000; ++i) {
            m_content.push_back(static_cast<char>('a' + i % 26));
        }
        m_content[100] = '\0';  // content is bytes, not text
        std::ofstream(m_file, std::ios::binary) << m_content;
    }

    void TearDown() override {
        std::remove(m_file.c_str());
        rmdir(m_dir.c_str());
    }

    std::string m_dir;
    std::string m_file;
    std::string m_content;
};

TEST_F(FileUtilTest, IsFileOnlyForARegularFile) {
    EXPECT_TRUE(CFileUtil::IsFile(m_file));
    EXPECT_FALSE(CFileUtil::IsFile(m_dir));
    EXPECT_FALSE(CFileUtil::IsFile(m_dir + "/missing"));
    EXPECT_FALSE(CFileUtil::IsFile(""));
}

TEST_F(FileUtilTest, ReadOffsetFileGivesAtMostLengthBytesFromOffset) {
    const struct {
        long offset;
        long length;
        size_t expectedFrom;
        size_t expectedCount;
    } kCases[] = {
        {0, 4096, 0, 4096},                          // the first 4096 bytes of a longer file
        {10, 5, 10, 5},        {98, 5, 98, 5},       // across the NUL byte
        {4990, 100, 4990, 10},                       // cut at the end of the file
        {0, 10000, 0, 5000},   {5000, 10, 5000, 0},  // at the end: nothing, but no error
        {9000, 10, 5000, 0},   {0, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " length " + std::to_string(c.length));
        long length = c.length;
        std::string content = "old";
        ASSERT_TRUE(CFileUtil::ReadOffsetFile(m_file, c.offset, length, content, true));
        EXPECT_EQ(m_content.substr(c.expectedFrom, c.expectedCount), content);
        EXPECT_EQ(static_cast<long>(c.expectedCount), length);
    }
}

TEST_F(FileUtilTest, ReadOffsetFileAppendsWhenNotReplacing) {
    long length = 3;
    std::string content = "old";
    ASSERT_TRUE(CFileUtil::ReadOffsetFile(m_file, 0, length, content, false));
    EXPECT_EQ("oldabc", content);
}

TEST_F(FileUtilTest, ReadOffsetFileFailsWithoutTouchingItsArguments) {
    const struct {
        const char* what;
        std::string path;
        long offset;
        long length;
    } kCases[] = {
        {"missing file", m_dir + "/missing", 0, 10},
        {"directory", m_dir, 0, 10},
        {"negative offset", m_file, -1, 10},
        {"negative length", m_file, 0, -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        long length = c.length;
        std::string content = "old";
        EXPECT_FALSE(CFileUtil::ReadOffsetFile(c.path, c.offset, length, content, true));
        EXPECT_EQ("old", content);
        EXPECT_EQ(c.length, length);
    }
}

}  // namespace
