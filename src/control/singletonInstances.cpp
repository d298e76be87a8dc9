// The CSingleton<T> instantiations that the control module emits and exports.
//
// Every member of the template is inline, so without these the compiler would inline the
// functions at each use and emit none of them. Explicit instantiation puts each function
// into the library as a weak definition at default visibility, so that the dynamic
// linker binds the host and this module to one set of functions per T, as it binds them
// to one m_pInstance and one m_nRef. For the host's CConfig and COnlineClientConf only
// the accessor that this module calls is emitted: the rest of those classes is the host's.
// The logger's accessor, inline in the utility header, is emitted likewise beside its
// function-local static.

#include "confMsgHandlerMgr.h"
#include "config.h"
#include "onlineClientConf.h"
#include "orvelControl.h"
#include "singleton.h"
#include "zulLogMessage.h"

template class CSingleton<COrvelControl>;
template class CSingleton<CConfMsgHandlerMgr>;
template CConfig* CSingleton<CConfig>::GetInstance();
template COnlineClientConf* CSingleton<COnlineClientConf>::GetInstance();

// The module inlines every call of the accessor; taking its address makes the compiler emit
// the module's copy, a weak definition at default visibility. Against a utility header that
// defines the accessor out of line, this only refers to the library's function.
[[gnu::used]] static zul::CLogMessage* (*const g_pfnLoggerAccessor)() =
    &zul::CLogMessage::GetInstance;
