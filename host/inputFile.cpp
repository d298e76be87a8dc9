#include "inputFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace {

std::string Reason(int error) {
    // An open that fails without saying why still names the failure.
    return error != 0 ? std::generic_category().message(error) : "cannot be opened";
}

}  // namespace

bool CInputFile::Open(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        m_strError = Reason(errno);
        return false;
    }
    // A folder opens, but its first read fails, which a line reader takes for the end.
    if (S_ISDIR(info.st_mode)) {
        m_strError = Reason(EISDIR);
        return false;
    }
    errno = 0;
    m_file.open(path, std::ios::binary);
    if (!m_file.is_open()) {
        m_strError = Reason(errno);
        return false;
    }
    return true;
}
