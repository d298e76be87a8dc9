// Helpers shared by the control and protocol tests: the fake host's log as readable lines,
// the switches a store holds among some names, and a configuration listener that records
// what it saw at each notification.
//
// Not thread-safe; the tests that use them run on one thread.

#ifndef ORVEL_TESTS_SUPPORT_CONTROL_TEST_SUPPORT_H_
#define ORVEL_TESTS_SUPPORT_CONTROL_TEST_SUPPORT_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "confMsgHandler.h"
#include "control/orvelControlPrivate.h"
#include "fakeHost.h"

namespace orvel_test {

// "level:text" per log entry, so that a mismatch prints both sides readably.
inline std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (const LogEntry& entry : CFakeHost::Get().Logs()) {
        lines.push_back(std::to_string(entry.level) + ":" + entry.text);
    }
    return lines;
}

// The switches among names that the store of owner holds, read one by one as any module
// reads them.
inline std::map<std::string, std::string> StoredSwitches(COrvelControlPrivate& owner,
                                                         const std::vector<std::string>& names) {
    std::map<std::string, std::string> found;
    for (const std::string& name : names) {
        std::string value;
        if (owner.GetSwitchByKey(name, value)) {
            found[name] = value;
        }
    }
    return found;
}

// Counts its notifications and runs an optional probe inside each one, so that a test can
// look at the module's state at the moment listeners are told.
class CRecordingListener : public IConfMsgHandler {
public:
    bool OnConfMsg() override {
        ++m_nCalls;
        if (m_probe) {
            m_probe();
        }
        return true;
    }

    int m_nCalls = 0;
    std::function<void()> m_probe;
};

}  // namespace orvel_test

#endif  // ORVEL_TESTS_SUPPORT_CONTROL_TEST_SUPPORT_H_
