// linkage_no_export_host: a host that keeps the CSingleton statics to itself. Its code is
// compiled with hidden visibility and it is linked without ENABLE_EXPORTS: it constructs
// its CConfig and COnlineClientConf, records them in statics that no other module sees,
// and starts the module, which links and binds to the host's functions (the linker
// exports those that the module references) but reads its own copies of the statics,
// null. check_host must name the two statics; the program is never run.

#include "config.h"
#include "onlineClientConf.h"
#include "orvelControl.h"

int main() {
    CConfig config;
    COnlineClientConf onlineConf;
    COrvelControl control;
    return control.Init("noExportHost") ? 0 : 1;
}
