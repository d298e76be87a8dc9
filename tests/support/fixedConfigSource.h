// CFixedConfigSource: CConfig answers that a program sets, installed into the reference
// host's contract definitions (CHostContracts::SetConfigSource) in place of the machine's
// own. The fake host of the unit tests, the benchmark's host and the test hosts use it.
//
// Each getter first runs the call hook, if one is set, with the CConfig it was called on,
// then fills its argument from the answers set last and returns the result set last
// (true until SetResult). GetLocalIpList appends at most nMaxCount addresses, as the
// contract allows, and keeps the limit it was given.
//
// Header-only, on the reference host's contract header alone, so that programs built
// without the test support libraries (the benchmark) can use it.
//
// Thread-safe: the getters and the setters may run on several threads at once. The hook
// runs outside the source's lock, so it may call back into the source.

#ifndef ORVEL_TESTS_SUPPORT_FIXED_CONFIG_SOURCE_H_
#define ORVEL_TESTS_SUPPORT_FIXED_CONFIG_SOURCE_H_

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hostContracts.h"

namespace orvel_test {

// What the five CConfig getters answer.
struct ConfigAnswers {
    std::string clientVersion;
    std::string updateVersion;
    std::string machineName;
    std::string sysInfo;
    std::vector<std::string> ipList;
};

class CFixedConfigSource : public CHostContracts::IConfigSource {
public:
    using CallHook = std::function<void(const CConfig& config)>;

    explicit CFixedConfigSource(ConfigAnswers answers = ConfigAnswers())
        : m_answers(std::move(answers)) {}

    CFixedConfigSource(const CFixedConfigSource&) = delete;
    CFixedConfigSource& operator=(const CFixedConfigSource&) = delete;

    // Answers from now on, every getter succeeding, no limit kept; the hook stays.
    void Reset(ConfigAnswers answers) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers = std::move(answers);
        m_bResult = true;
        m_nIpLimit = -1;
    }

    // Changes the answers in place, under the source's lock.
    void Edit(const std::function<void(ConfigAnswers& answers)>& edit) {
        std::lock_guard<std::mutex> lock(m_mutex);
        edit(m_answers);
    }

    // What every getter returns from now on.
    void SetResult(bool bResult) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bResult = bResult;
    }

    // A null hook removes it.
    void SetCallHook(CallHook hook) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }

    // The limit of the last GetLocalIpList call, -1 if none since the last Reset.
    int IpListLimit() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nIpLimit;
    }

    bool GetClientVersion(const CConfig& config, std::string& version) override {
        return Answer(config,
                      [&](const ConfigAnswers& answers) { version = answers.clientVersion; });
    }
    bool GetUpdateVersion(const CConfig& config, std::string& version) override {
        return Answer(config,
                      [&](const ConfigAnswers& answers) { version = answers.updateVersion; });
    }
    bool GetMachineName(const CConfig& config, std::string& name) override {
        return Answer(config, [&](const ConfigAnswers& answers) { name = answers.machineName; });
    }
    bool GetSysInfo(const CConfig& config, std::string& info) override {
        return Answer(config, [&](const ConfigAnswers& answers) { info = answers.sysInfo; });
    }
    bool GetLocalIpList(const CConfig& config, std::vector<std::string>& ipList,
                        int nMaxCount) override {
        return Answer(config, [&](const ConfigAnswers& answers) {
            m_nIpLimit = nMaxCount;
            for (const std::string& address : answers.ipList) {
                if (static_cast<int>(ipList.size()) >= nMaxCount) {
                    break;
                }
                ipList.push_back(address);
            }
        });
    }

private:
    // The hook, then fill under the lock; the result set last.
    template <typename Fill>
    bool Answer(const CConfig& config, const Fill& fill) {
        CallHook hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            hook = m_hook;
        }
        if (hook) {
            hook(config);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        fill(m_answers);
        return m_bResult;
    }

    // Guarded by m_mutex.
    mutable std::mutex m_mutex;
    ConfigAnswers m_answers;
    bool m_bResult = true;
    int m_nIpLimit = -1;
    CallHook m_hook;
};

}  // namespace orvel_test

#endif  // ORVEL_TESTS_SUPPORT_FIXED_CONFIG_SOURCE_H_
