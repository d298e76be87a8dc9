// COsRelease: the operating system's name as the reference host reports it.
//
// SysInfo() answers the PRETTY_NAME of /etc/os-release and, when that file or that entry
// is missing or empty, the kernel's name and release from uname ("Linux 6.1.0-18-amd64").
// PrettyName() is the parser alone, for any text in the os-release format.
//
// Static operations only; thread-safe.

#ifndef ORVEL_HOST_OS_RELEASE_H_
#define ORVEL_HOST_OS_RELEASE_H_

#include <string>

class COsRelease {
public:
    // The value of the last PRETTY_NAME assignment in text, in the shell-like os-release
    // syntax: a value may be bare, or quoted with '"' (where '\' escapes '"', '\', '$' and
    // '`') or with '\''. Empty when there is none.
    static std::string PrettyName(const std::string& text);

    // The operating system's name; empty only when every source fails.
    static std::string SysInfo();
};

#endif  // ORVEL_HOST_OS_RELEASE_H_
