#include <gtest/gtest.h>

#include "singleton.h"

namespace {

// A process-wide object of the test's own, counting its destructions.
class CShared : public CSingleton<CShared> {
public:
    ~CShared() override { ++s_nDestroyed; }
    static int s_nDestroyed;
};
int CShared::s_nDestroyed = 0;

using Holder = CSingleton<CShared>;

class SingletonTest : public testing::Test {
protected:
    // Each test starts with no instance; objects a test constructs directly it deletes
    // itself, since the holder does not clear its pointer on a plain delete.
    void SetUp() override {
        Holder::m_pInstance = nullptr;
        Holder::m_nRef = 0;
        CShared::s_nDestroyed = 0;
    }
    void TearDown() override {
        while (Holder::GetInstance() != nullptr) {
            Holder::RemoveInstance();
        }
        Holder::m_nRef = 0;
    }
};

TEST_F(SingletonTest, CountsReferencesAndDeletesWithTheLast) {
    CShared* pFirst = Holder::NewInstance();
    ASSERT_NE(nullptr, pFirst);
    EXPECT_EQ(pFirst, Holder::NewInstance());
    EXPECT_EQ(2, Holder::m_nRef);
    EXPECT_EQ(pFirst, Holder::GetInstance());

    Holder::RemoveInstance();
    EXPECT_EQ(1, Holder::m_nRef);
    EXPECT_EQ(pFirst, Holder::GetInstance());
    EXPECT_EQ(0, CShared::s_nDestroyed);

    Holder::RemoveInstance();
    EXPECT_EQ(0, Holder::m_nRef);
    EXPECT_EQ(nullptr, Holder::GetInstance());
    EXPECT_EQ(1, CShared::s_nDestroyed);  // through the virtual destructor
}

TEST_F(SingletonTest, RemoveWithoutInstanceChangesNothing) {
    for (int i = 0; i < 3; ++i) {
        Holder::RemoveInstance();
    }
    EXPECT_EQ(nullptr, Holder::GetInstance());
    EXPECT_EQ(0, Holder::m_nRef);
    EXPECT_EQ(0, CShared::s_nDestroyed);

    // A later NewInstance starts counting from nothing.
    Holder::NewInstance();
    EXPECT_EQ(1, Holder::m_nRef);
}

TEST_F(SingletonTest, DirectConstructionRecordsWithoutReference) {
    CShared* pDirect = new CShared();
    EXPECT_EQ(pDirect, Holder::GetInstance());
    EXPECT_EQ(0, Holder::m_nRef);

    EXPECT_EQ(pDirect, Holder::NewInstance());
    EXPECT_EQ(1, Holder::m_nRef);

    Holder::RemoveInstance();
    EXPECT_EQ(nullptr, Holder::GetInstance());
    EXPECT_EQ(1, CShared::s_nDestroyed);
}

TEST_F(SingletonTest, RemoveDeletesAnInstanceHeldByNoReference) {
    new CShared();
    Holder::RemoveInstance();
    EXPECT_EQ(nullptr, Holder::GetInstance());
    EXPECT_EQ(0, Holder::m_nRef);
    EXPECT_EQ(1, CShared::s_nDestroyed);
}

TEST_F(SingletonTest, NewerConstructionReplacesTheInstance) {
    CShared* pOlder = Holder::NewInstance();
    CShared* pNewer = new CShared();
    EXPECT_EQ(pNewer, Holder::GetInstance());
    EXPECT_EQ(1, Holder::m_nRef);  // construction leaves the count alone
    EXPECT_EQ(pNewer, Holder::NewInstance());
    EXPECT_EQ(2, Holder::m_nRef);

    // The destructor leaves the pointer alone, so the older one is deleted by hand.
    delete pOlder;
    EXPECT_EQ(pNewer, Holder::GetInstance());
    EXPECT_EQ(2, Holder::m_nRef);
}

}  // namespace
