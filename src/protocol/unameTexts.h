// CUnameTexts: the two members of the machine-information report that come from uname:
// "sysinfo", the kernel release, and "platform", the system's name and its machine type
// joined by '_' ("Linux_x86_64"). Both are empty when uname fails.
//
// Both texts are kept inside the object, on the caller's stack: a kernel release can be
// too long for a string's inline room, and each would cost a heap block for nothing. Inline
// and kept out of the module's exports, so that the benchmark's floor makes the very same
// calls as the report.
//
// Not thread-safe; a value type, made afresh for each report.

#ifndef ORVEL_PROTOCOL_UNAME_TEXTS_H_
#define ORVEL_PROTOCOL_UNAME_TEXTS_H_

#include <sys/utsname.h>

#include <cstddef>
#include <cstring>

class __attribute__((visibility("hidden"))) CUnameTexts {
public:
    // Calls uname once.
    CUnameTexts() : m_names(), m_szPlatform(), m_nReleaseLength(0), m_nPlatformLength(0) {
        if (uname(&m_names) != 0) {
            m_names.release[0] = '\0';
            return;
        }
        m_nReleaseLength = std::strlen(m_names.release);
        const size_t sysLength = std::strlen(m_names.sysname);
        const size_t machineLength = std::strlen(m_names.machine);
        std::memcpy(m_szPlatform, m_names.sysname, sysLength);
        m_szPlatform[sysLength] = '_';
        std::memcpy(m_szPlatform + sysLength + 1, m_names.machine, machineLength);
        m_nPlatformLength = sysLength + 1 + machineLength;
    }

    CUnameTexts(const CUnameTexts&) = delete;
    CUnameTexts& operator=(const CUnameTexts&) = delete;

    // "sysinfo": the kernel release, m_nReleaseLength bytes.
    const char* Release() const { return m_names.release; }
    size_t ReleaseLength() const { return m_nReleaseLength; }
    // "platform": not NUL-terminated, PlatformLength() bytes.
    const char* Platform() const { return m_szPlatform; }
    size_t PlatformLength() const { return m_nPlatformLength; }

private:
    // Constant after construction.
    struct utsname m_names;
    char m_szPlatform[sizeof(m_names.sysname) + 1 + sizeof(m_names.machine)];
    size_t m_nReleaseLength;
    size_t m_nPlatformLength;
};

#endif  // ORVEL_PROTOCOL_UNAME_TEXTS_H_
