// CMachineData: what the reference host's CConfig answers.
//
// Each answer is the machine's real one unless an override was set:
//   client version   the project version the host was built as
//   update version   empty
//   machine name     gethostname
//   system info      COsRelease::SysInfo()
//   address list     CLocalAddressList::Read(limit)
// An override of the address list is cut to the limit as the real list is.
//
// Thread-safe for reading. REQUIRES: the overrides are set before the control module
// starts, while no other thread uses the object.

#ifndef ORVEL_HOST_MACHINE_DATA_H_
#define ORVEL_HOST_MACHINE_DATA_H_

#include <optional>
#include <string>
#include <vector>

class CMachineData {
public:
    CMachineData() = default;

    std::string ClientVersion() const;
    std::string UpdateVersion() const;
    std::string MachineName() const;
    std::string SysInfo() const;
    // Appends at most nLimit addresses.
    void LocalIpList(std::vector<std::string>& list, int nLimit) const;

    void OverrideClientVersion(const std::string& value) { m_optClientVersion = value; }
    void OverrideUpdateVersion(const std::string& value) { m_optUpdateVersion = value; }
    void OverrideMachineName(const std::string& value) { m_optMachineName = value; }
    void OverrideSysInfo(const std::string& value) { m_optSysInfo = value; }
    void OverrideIpList(const std::vector<std::string>& list) { m_optIpList = list; }

private:
    std::optional<std::string> m_optClientVersion;
    std::optional<std::string> m_optUpdateVersion;
    std::optional<std::string> m_optMachineName;
    std::optional<std::string> m_optSysInfo;
    std::optional<std::vector<std::string>> m_optIpList;
};

#endif  // ORVEL_HOST_MACHINE_DATA_H_
