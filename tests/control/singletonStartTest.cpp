// The holder's state when a host has just loaded the module: in an executable of its own,
// so that no other test has touched the holders before this one looks at them.

#include <gtest/gtest.h>

#include "confMsgHandlerMgr.h"
#include "config.h"
#include "onlineClientConf.h"
#include "orvelControl.h"
#include "singleton.h"

namespace {

TEST(SingletonStartTest, NoInstanceAndNoReferenceBeforeFirstUse) {
    EXPECT_EQ(nullptr, CSingleton<COrvelControl>::GetInstance());
    EXPECT_EQ(0, CSingleton<COrvelControl>::m_nRef);
    EXPECT_EQ(nullptr, CSingleton<CConfMsgHandlerMgr>::GetInstance());
    EXPECT_EQ(0, CSingleton<CConfMsgHandlerMgr>::m_nRef);
    EXPECT_EQ(nullptr, CSingleton<CConfig>::GetInstance());
    EXPECT_EQ(nullptr, CSingleton<COnlineClientConf>::GetInstance());

    // The first use creates the registry with one reference; the release deletes it.
    CConfMsgHandlerMgr* pRegistry = CSingleton<CConfMsgHandlerMgr>::NewInstance();
    EXPECT_NE(nullptr, pRegistry);
    EXPECT_EQ(1, CSingleton<CConfMsgHandlerMgr>::m_nRef);
    CSingleton<CConfMsgHandlerMgr>::RemoveInstance();
    EXPECT_EQ(nullptr, CSingleton<CConfMsgHandlerMgr>::GetInstance());
}

}  // namespace
