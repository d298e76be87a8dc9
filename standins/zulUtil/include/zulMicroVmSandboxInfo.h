// zul::CMicroVmSandboxInfo: the id of the micro-VM sandbox the machine runs in, as the
// utility-library stand-in declares it.
//
// GetSandboxId() is defined here, inline, and so compiled into every module that uses it.
// The control module compiles this copy unless an agent build names the agent's own header
// (ORVEL_ZUL_SANDBOX_HEADER). It reads the sandbox id file afresh at every call and keeps
// nothing; thread-safe.

#ifndef ORVEL_ZULUTIL_MICRO_VM_SANDBOX_INFO_H_
#define ORVEL_ZULUTIL_MICRO_VM_SANDBOX_INFO_H_

#include <string>

// By the include path alone, not from this folder first: a module built against an
// agent's utility headers compiles this copy with the agent's zulFileUtil.h and
// zulStringUtil.h.
#include <zulFileUtil.h>
#include <zulStringUtil.h>

namespace zul {

class CMicroVmSandboxInfo {
public:
    // The trimmed content of the sandbox id file, or the empty string when the file is
    // missing, unreadable or blank.
    static std::string GetSandboxId() {
        const char SANDBOX_ID_PATH[] = "/run/sandbox/.SANDBOX_ID";
        const long SANDBOX_ID_MAX_LEN = 4096;

        if (!CFileUtil::IsFile(SANDBOX_ID_PATH)) {
            return std::string();
        }
        long length = SANDBOX_ID_MAX_LEN;
        std::string content;
        if (!CFileUtil::ReadOffsetFile(SANDBOX_ID_PATH, 0, length, content, true)) {
            return std::string();
        }
        return CStringUtil::stringTrimmed(content);
    }
};

}  // namespace zul

#endif  // ORVEL_ZULUTIL_MICRO_VM_SANDBOX_INFO_H_
