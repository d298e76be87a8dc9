#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zulLogMessage.h"

namespace {

using zul::CLogMessage;

// Installs a sink that keeps every entry, and restores the stderr form afterwards.
class LogMessageTest : public testing::Test {
protected:
    void SetUp() override {
        CLogMessage::GetInstance()->SetSink(
            [this](zul::ZulLogLevel level, const std::string& text) {
                m_entries.emplace_back(static_cast<int>(level), text);
            });
    }
    void TearDown() override { CLogMessage::GetInstance()->SetSink(nullptr); }

    std::vector<std::pair<int, std::string>> m_entries;
};

TEST_F(LogMessageTest, SinkReceivesLevelAndTextOfWriteLogMessage) {
    CLogMessage::GetInstance()->WriteLogMessage("cmd_idx Empty", zul::ZUL_LOG_ERROR);
    CLogMessage::GetInstance()->WriteLogMessage(std::string("a\0b", 3), zul::ZUL_LOG_INFO);
    const std::vector<std::pair<int, std::string>> expected = {{2, "cmd_idx Empty"},
                                                               {4, std::string("a\0b", 3)}};
    EXPECT_EQ(expected, m_entries);
}

TEST_F(LogMessageTest, SinkReceivesFormattedTextOfLog) {
    CLogMessage::GetInstance()->log(zul::ZUL_LOG_INFO, "orvelControlPrivate.cpp", 120,
                                    "https usr conf:%d", 1);
    const std::string longText(10000, 'x');  // longer than any fixed buffer would hold
    CLogMessage::GetInstance()->log(zul::ZUL_LOG_ERROR, "f.cpp", 1, "%s|%d", longText.c_str(), -3);
    const std::vector<std::pair<int, std::string>> expected = {{4, "https usr conf:1"},
                                                               {2, longText + "|-3"}};
    EXPECT_EQ(expected, m_entries);
}

TEST(LogMessageStderrTest, WritesOneLineWithLevelAndText) {
    CLogMessage::GetInstance()->SetSink(nullptr);
    testing::internal::CaptureStderr();
    CLogMessage::GetInstance()->WriteLogMessage("Machine Info Msg Null", zul::ZUL_LOG_ERROR);
    const std::string out = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
    EXPECT_EQ('\n', out.back()) << out;
    EXPECT_NE(std::string::npos, out.find("[2] Machine Info Msg Null\n")) << out;
}

// Two threads released together make the process's first GetInstance calls.
void RaceFirstCalls() {
    CLogMessage* pFirst = nullptr;
    CLogMessage* pSecond = nullptr;
    std::atomic<int> ready{0};
    auto racer = [&ready](CLogMessage** ppOut) {
        ++ready;
        while (ready.load() < 2) {
        }
        *ppOut = CLogMessage::GetInstance();
    };
    std::thread a(racer, &pFirst);
    std::thread b(racer, &pSecond);
    a.join();
    b.join();
    const bool bOne =
        pFirst != nullptr && pFirst == pSecond && pFirst == CLogMessage::GetInstance();
    std::fprintf(stderr, bOne ? "one logger\n" : "two loggers\n");
    std::_Exit(bOne ? 0 : 1);
}

TEST(LogMessageInstanceDeathTest, ConcurrentFirstCallsGiveOneLogger) {
    // The "threadsafe" style runs the statement in a freshly started copy of this program,
    // where nothing has called GetInstance yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RaceFirstCalls(), testing::ExitedWithCode(0), "one logger");
}

}  // namespace
