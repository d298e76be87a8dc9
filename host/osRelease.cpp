#include "osRelease.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace {

const char kOsReleasePath[] = "/etc/os-release";
const char kPrettyNameKey[] = "PRETTY_NAME=";
// The file is a handful of short lines; anything far longer is not an os-release file.
constexpr std::streamsize kMaxFileSize = std::streamsize{64} * 1024;

// The value of one assignment, with its quoting removed.
std::string Unquote(const std::string& raw) {
    if (raw.empty() || (raw[0] != '"' && raw[0] != '\'')) {
        // Bare value: it ends at the first blank, which only a comment may follow.
        const size_t end = raw.find_first_of(" \t");
        return raw.substr(0, end);
    }
    const char quote = raw[0];
    std::string value;
    for (size_t i = 1; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == quote) {
            return value;
        }
        if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            if (next == '"' || next == '\\' || next == '$' || next == '`') {
                value.push_back(next);
                ++i;
                continue;
            }
        }
        value.push_back(c);
    }
    return value;  // an unclosed quote keeps what stands after it
}

std::string UnameSysInfo() {
    struct utsname names {};
    if (uname(&names) != 0) {
        return std::string();
    }
    return std::string(names.sysname) + " " + names.release;
}

}  // namespace

std::string COsRelease::PrettyName(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::string name;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos ||
            line.compare(start, sizeof(kPrettyNameKey) - 1, kPrettyNameKey) != 0) {
            continue;
        }
        std::string raw = line.substr(start + sizeof(kPrettyNameKey) - 1);
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
        }
        name = Unquote(raw);  // a later assignment overrides an earlier one, as in a shell
    }
    return name;
}

std::string COsRelease::SysInfo() {
    std::ifstream file(kOsReleasePath, std::ios::binary);
    if (file) {
        std::string text(static_cast<size_t>(kMaxFileSize), '\0');
        file.read(&text[0], kMaxFileSize);
        text.resize(static_cast<size_t>(file.gcount()));
        std::string name = PrettyName(text);
        if (!name.empty()) {
            return name;
        }
    }
    return UnameSysInfo();
}
