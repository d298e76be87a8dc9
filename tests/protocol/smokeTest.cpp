/*
 * Checks only that one valid request gets one reply; the odd bodies after it, such as a million
 * open brackets, merely have to return, and their logs are printed.
 */
#include <gtest/gtest.h>

#include "fakeHost.h"
#include "protocol/machineInfoProHandler.h"

using orvel_test::CFakeHost;

TEST(Smoke, Reply) {
    CFakeHost::Get().Reset();
    CMachineInfoProHandler h;
    h.handler(R"({"cmd_idx":"7","traceId":"t"})");
    auto sent = CFakeHost::Get().Sent();
    ASSERT_EQ(1u, sent.size());
    std::cout << sent[0].body << "\n";
    h.handler("[0.00000000001e-2147483639]");
    h.handler(std::string(1000000, '['));
    for (auto& l : CFakeHost::Get().Logs()) std::cout << l.level << " " << l.text << "\n";
}
