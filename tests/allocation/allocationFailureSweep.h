// The fixture that runs a delivery once per heap allocation it makes, that allocation
// failing, each time in a child process of its own, so that a crash shows as that point's
// result.
//
// The child makes the nth allocation of the delivery fail; the delivery must then either
// complete normally or end with std::bad_alloc, and leave the module in a state it may be
// in: what a fixture checks after the failure (a push that ended before the host heard of
// it applied nothing; the listener registry's tables agree with what its callers were
// told). Then the deliveries that follow, without failure, must do all they should: the
// module stays usable. The child tells the parent what it found wrong through a pipe. The
// sweep goes on until a child no longer reaches its failure point, which must be exactly
// one past the allocations counted for a delivery in this process.
//
// Not thread-safe: a sweep runs on the test's one thread (see allocationFailure.h).

#ifndef ORVEL_TESTS_ALLOCATION_ALLOCATION_FAILURE_SWEEP_H_
#define ORVEL_TESTS_ALLOCATION_ALLOCATION_FAILURE_SWEEP_H_

#include <gtest/gtest.h>

#include <string>

#include "controlTestSupport.h"

namespace orvel_test {

// The switch by which a listener tells which push it saw.
constexpr char kFromSwitch[] = "from";

// A push whose store says "from":from and "https_enable":https.
std::string Body(const char* from, const char* https);

// What a check found wrong, one finding per line; empty when nothing.
class CFindings {
public:
    void Expect(bool bHolds, const std::string& what) {
        if (!bHolds) {
            m_text += what + "\n";
        }
    }
    bool Empty() const { return m_text.empty(); }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Runs one delivery per failure point of a delivery, each in a child process.
//
// A derived fixture says what its delivery is, how it is set up and what it must do;
// EveryFailurePoint counts the allocations of one delivery, then makes each of them fail in
// turn, and fails the test for every point whose child did not end as it must. SetUp skips
// the test when this build cannot wrap the allocator, and leaves a fresh registry with
// m_listener filed in it.
class AllocationFailureTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The state before the delivery under test.
    virtual void Prepare() = 0;
    // The delivery under test.
    virtual void Deliver() = 0;
    // What is wrong with the state the delivery left, the failure disarmed; bThrown when
    // std::bad_alloc left it. Without a failure it must have done all it should.
    virtual std::string Check(bool bThrown) = 0;
    // The deliveries that follow, without failure, and what went wrong in them.
    virtual std::string Follow() = 0;

    // REQUIRES: a delivery takes at least nMinimum allocations (nMinimumOfMalloc when
    // operator new does not fail); a smaller count means the wrappers see nothing.
    void EveryFailurePoint(long nMinimum, long nMinimumOfMalloc);

    CRecordingListener m_listener;
    long m_nPoints = -1;  // the allocations EveryFailurePoint counted for one delivery

private:
    // One delivery with the nth allocation failing, then the following ones; what went
    // wrong goes to detail.
    int Attempt(long n, std::string& detail);
};

}  // namespace orvel_test

#endif  // ORVEL_TESTS_ALLOCATION_ALLOCATION_FAILURE_SWEEP_H_
