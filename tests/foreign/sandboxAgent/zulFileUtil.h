// zul::CFileUtil of an agent whose utility headers also define zul::CMicroVmSandboxInfo,
// here beside the file class. The rest of this agent's utility headers and its library
// are those of ../zulUtil; foreignContractTest.cmake puts them together.
//
// This agent's GetSandboxId() gives a fixed id, so that the host can tell from the reply
// that the module compiled the agent's definition and not its own copy (which reads the
// sandbox id file, absent on a test machine).

#ifndef FOREIGN_SANDBOX_ZUL_FILE_UTIL_H_
#define FOREIGN_SANDBOX_ZUL_FILE_UTIL_H_

#include <string>

namespace zul {

class CFileUtil {
public:
    static bool IsFile(const std::string& path);
    static bool IsDir(const std::string& path);
    static bool ReadOffsetFile(const std::string& path, long offset, long& length,
                               std::string& content, bool bReplace);
};

class CMicroVmSandboxInfo {
public:
    static std::string GetSandboxId() { return "foreign-sandbox-07"; }
};

}  // namespace zul

#endif  // FOREIGN_SANDBOX_ZUL_FILE_UTIL_H_
