// zul::CMicroVmSandboxInfo of an agent whose utility headers define the class: its
// zulFileUtil.h includes this header (foreignContractTest.cmake puts the agent's folder
// together from ../zulUtil/include and this file). The agent's library is that of
// ../zulUtil.
//
// This agent's GetSandboxId() gives a fixed id, so that the host can tell from the reply
// that the module compiled the agent's definition and not its own copy (which reads the
// sandbox id file, absent on a test machine).

#ifndef FOREIGN_SANDBOX_ZUL_MICRO_VM_SANDBOX_INFO_H_
#define FOREIGN_SANDBOX_ZUL_MICRO_VM_SANDBOX_INFO_H_

#include <string>

namespace zul {

class CMicroVmSandboxInfo {
public:
    static std::string GetSandboxId() { return "foreign-sandbox-07"; }
};

}  // namespace zul

#endif  // FOREIGN_SANDBOX_ZUL_MICRO_VM_SANDBOX_INFO_H_
