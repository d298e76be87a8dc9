/*
 * Answers questions about the machine, letting a stored override win over the real source. The
 * real values are fetched anew at each call and not cached. An override counts once it is set,
 * even when it is an empty string or an empty list.
 */
#include "machineData.h"

#include <limits.h>
#include <unistd.h>

#include "localAddressList.h"
#include "osRelease.h"

#ifndef ORVEL_HOST_CLIENT_VERSION
#error "ORVEL_HOST_CLIENT_VERSION must name the project version"
#endif

std::string CMachineData::ClientVersion() const {
    return m_optClientVersion ? *m_optClientVersion : std::string(ORVEL_HOST_CLIENT_VERSION);
}

std::string CMachineData::UpdateVersion() const {
    return m_optUpdateVersion ? *m_optUpdateVersion : std::string();
}

std::string CMachineData::MachineName() const {
    if (m_optMachineName) {
        return *m_optMachineName;
    }
    // gethostname may leave a cut name unterminated; the last byte stays NUL.
    char name[HOST_NAME_MAX + 2] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) {
        return std::string();
    }
    return name;
}

std::string CMachineData::SysInfo() const {
    return m_optSysInfo ? *m_optSysInfo : COsRelease::SysInfo();
}

void CMachineData::LocalIpList(std::vector<std::string>& list, int nLimit) const {
    if (!m_optIpList) {
        CLocalAddressList::Read(nLimit, list);
        return;
    }
    // Appends in the override's order until the limit is used up: three addresses with a limit of
    // 2 give the first two, and a limit of 0 or below gives none.
    for (const std::string& ip : *m_optIpList) {
        if (nLimit <= 0) {
            break;
        }
        list.push_back(ip);
        --nLimit;
    }
}
