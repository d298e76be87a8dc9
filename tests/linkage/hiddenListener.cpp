// linkage_hidden_listener: another module of the agent, compiled with hidden visibility as
// many are. It reaches the listener registry and the facade through CSingleton<T>, whose
// statics it therefore holds as local copies: its GetInstance() reads them, null, and
// never the module's. check_host must name both copies with this file; the library is
// never loaded.

#include "confMsgHandler.h"
#include "confMsgHandlerMgr.h"
#include "orvelControl.h"
#include "singleton.h"

namespace {

class CListener : public IConfMsgHandler {
public:
    bool OnConfMsg() override { return true; }
};

CListener g_listener;

}  // namespace

// Files the listener with the registry the agent's start created; 0 when none is seen.
unsigned long HiddenListenerFile() {
    if (CSingleton<COrvelControl>::GetInstance() == nullptr) {
        return 0;
    }
    CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::GetInstance();
    return pRegistry != nullptr ? pRegistry->AddMsgHandler(&g_listener) : 0;
}
