// zul::CFileUtil of another agent's utility library.

#ifndef FOREIGN_ZUL_FILE_UTIL_H_
#define FOREIGN_ZUL_FILE_UTIL_H_

#include <string>

namespace zul {

class CFileUtil {
public:
    static bool IsFile(const std::string& path);
    static bool IsDir(const std::string& path);
    static bool ReadOffsetFile(const std::string& path, long offset, long& length,
                               std::string& content, bool bReplace);
};

}  // namespace zul

#endif  // FOREIGN_ZUL_FILE_UTIL_H_
