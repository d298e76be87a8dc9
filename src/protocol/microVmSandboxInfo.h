// zul::CMicroVmSandboxInfo: the id of the micro-VM sandbox the machine runs in.
//
// GetSandboxId() is defined here, inline, and so compiled into every module that uses it.
// It reads the sandbox id file afresh at every call and keeps nothing; thread-safe.

#ifndef ORVEL_PROTOCOL_MICRO_VM_SANDBOX_INFO_H_
#define ORVEL_PROTOCOL_MICRO_VM_SANDBOX_INFO_H_

#include <string>

#include "zulFileUtil.h"
#include "zulStringUtil.h"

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

#endif  // ORVEL_PROTOCOL_MICRO_VM_SANDBOX_INFO_H_
