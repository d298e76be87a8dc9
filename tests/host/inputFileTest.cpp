// The input file of orvel-host: which paths open, and the reason given for each that
// cannot be read. (Run as any user: no case depends on file permissions, which root
// ignores.)

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inputFile.h"

namespace {

// A scratch folder holding a file of two lines, an empty file and a folder.
class InputFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "orvel-input-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        m_dir = pattern;
        std::ofstream(m_dir + "/lines.jsonl") << "{\"get_switch\":\"a\"}\n{\"get_switch\":\"b\"}\n";
        std::ofstream(m_dir + "/empty.jsonl").flush();
        ASSERT_EQ(mkdir((m_dir + "/folder").c_str(), 0700), 0);
    }
    void TearDown() override {
        unlink((m_dir + "/lines.jsonl").c_str());
        unlink((m_dir + "/empty.jsonl").c_str());
        rmdir((m_dir + "/folder").c_str());
        rmdir(m_dir.c_str());
    }

    std::string m_dir;
};

TEST_F(InputFileTest, OpensFilesAndRefusesWhatCannotBeRead) {
    struct Case {
        std::string name;
        bool bOpens;
        std::string error;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"lines.jsonl", true, "", {"{\"get_switch\":\"a\"}", "{\"get_switch\":\"b\"}"}},
        {"empty.jsonl", true, "", {}},
        {"missing.jsonl", false, "No such file or directory", {}},
        {"folder", false, "Is a directory", {}},
        {"folder/", false, "Is a directory", {}},
        {"lines.jsonl/inner", false, "Not a directory", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInputFile file;
        EXPECT_EQ(file.Open(m_dir + "/" + c.name), c.bOpens);
        EXPECT_EQ(file.Error(), c.error);
        if (!c.bOpens) {
            continue;
        }
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(file.Stream(), line)) {
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
