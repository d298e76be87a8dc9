#include "zulFileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zul {

bool CFileUtil::IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool CFileUtil::ReadOffsetFile(const std::string& path, long offset, long& length,
                               std::string& content, bool bReplace) {
    if (offset < 0 || length < 0) {
        return false;
    }
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    std::string data(static_cast<size_t>(length), '\0');
    size_t done = 0;
    bool bOk = true;
    while (done < data.size()) {
        const ssize_t got = pread(fd, &data[done], data.size() - done,
                                  static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            bOk = false;  // EISDIR for a directory, EIO, ...
            break;
        }
        if (got == 0) {
            break;  // end of file
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    if (!bOk) {
        return false;
    }
    data.resize(done);
    if (bReplace) {
        content.swap(data);
    } else {
        content.append(data);
    }
    length = static_cast<long>(done);
    return true;
}

}  // namespace zul
