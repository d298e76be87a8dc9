// linkage_no_export_host: a host linked as a host must not be, without exporting its
// symbols. It links and starts the module (the functions the module calls are exported by
// the linker, since the module references them), but its CSingleton statics stay its
// own, so the module sees no CConfig. check_host must say so; the program is never run.

#include "orvelControl.h"

int main() {
    COrvelControl control;
    return control.Init("noExportHost") ? 0 : 1;
}
