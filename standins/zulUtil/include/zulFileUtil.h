// zul::CFileUtil: file access of the utility library.
//
// Static operations only; thread-safe.
//
// The module relies on IsFile being true for an existing file and on ReadOffsetFile giving
// at most length bytes from the offset, or false when the file cannot be read; the finer
// behaviour written below is this stand-in's.

#ifndef ORVEL_ZULUTIL_FILE_UTIL_H_
#define ORVEL_ZULUTIL_FILE_UTIL_H_

#include <string>

namespace zul {

class CFileUtil {
public:
    // True when path names a regular file (links followed).
    static bool IsFile(const std::string& path);

    // Reads at most length bytes of path from offset. bReplace true replaces content
    // with them, false appends them. On return length holds the number of bytes read.
    // False on any error (no file, a directory, a negative offset or length), with content
    // and length untouched.
    static bool ReadOffsetFile(const std::string& path, long offset, long& length,
                               std::string& content, bool bReplace);
};

}  // namespace zul

#endif  // ORVEL_ZULUTIL_FILE_UTIL_H_
