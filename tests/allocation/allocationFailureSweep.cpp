#include "allocationFailureSweep.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <string>

#include "allocationFailure.h"
#include "confMsgHandlerMgr.h"
#include "fakeHost.h"
#include "singleton.h"

namespace orvel_test {

namespace {

using Registry = CSingleton<CConfMsgHandlerMgr>;

// How a child's delivery at one failure point ended: its exit status. Any other status (a
// signal, a sanitizer's report) is a failure as well.
enum Outcome : int {
    kNotReached = 40,  // the delivery needed fewer allocations; it did all it should
    kThrown,           // std::bad_alloc left the delivery; the module works afterwards
    kAbsorbed,         // it completed normally and did all it should; so did the next ones
    kWrongState,       // the state it left is wrong (the child's text says how)
    kWrongAfter,       // the deliveries after it, without failure, went wrong
    kOtherException,   // an exception other than std::bad_alloc left it
};

std::string Describe(int status) {
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status));
    }
    switch (WEXITSTATUS(status)) {
        case kNotReached:
            return "the failure point was not reached";
        case kThrown:
            return "std::bad_alloc";
        case kAbsorbed:
            return "completed normally";
        case kWrongState:
            return "wrong state afterwards";
        case kWrongAfter:
            return "the deliveries after it went wrong";
        case kOtherException:
            return "an exception other than std::bad_alloc";
        default:
            return "exit status " + std::to_string(WEXITSTATUS(status));
    }
}

}  // namespace

std::string Body(const char* from, const char* https) {
    return std::string(R"({"client_conf":{"from":")") + from + R"(","https_enable":")" + https +
           R"("}})";
}

void AllocationFailureTest::SetUp() {
    if (!AllocationFailureAvailable()) {
        GTEST_SKIP() << "this build's sanitizer offers no allocator to wrap";
    }
    CFakeHost::Get().Reset();
    ResetRegistrySingleton();
    Registry::NewInstance()->AddMsgHandler(&m_listener);
}

void AllocationFailureTest::TearDown() { ResetRegistrySingleton(); }

int AllocationFailureTest::Attempt(long n, std::string& detail) {
    Prepare();
    ArmAllocationFailure(n);
    bool bThrown = false;
    try {
        Deliver();
    } catch (const std::bad_alloc&) {
        bThrown = true;
    } catch (...) {
        DisarmAllocationFailure();
        return kOtherException;
    }
    const bool bFailed = AllocationFailureHappened();
    DisarmAllocationFailure();
    detail = Check(bThrown);
    if (!bFailed) {
        return !bThrown && detail.empty() ? kNotReached : kWrongState;
    }
    if (!detail.empty()) {
        return kWrongState;
    }
    detail = Follow();
    if (!detail.empty()) {
        return kWrongAfter;
    }
    return bThrown ? kThrown : kAbsorbed;
}

void AllocationFailureTest::EveryFailurePoint(long nMinimum, long nMinimumOfMalloc) {
    // Once to settle what the first delivery sets up, once to count.
    Prepare();
    Deliver();
    Prepare();
    ArmAllocationFailure(0);
    Deliver();
    const long nPoints = DisarmAllocationFailure();
    m_nPoints = nPoints;
    ASSERT_EQ("", Check(false));
    ASSERT_GE(nPoints, AllocationFailureCoversNew() ? nMinimum : nMinimumOfMalloc);

    long nThrown = 0;
    long nAbsorbed = 0;
    long nWrong = 0;
    std::string firstWrong;  // the first few, with what their children found
    for (long n = 1; n <= nPoints + 1; ++n) {
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        const pid_t pid = fork();
        ASSERT_NE(-1, pid);
        if (pid == 0) {
            close(fds[0]);
            std::string detail;
            const int outcome = Attempt(n, detail);
            for (size_t done = 0; done < detail.size();) {
                const ssize_t written = write(fds[1], detail.data() + done, detail.size() - done);
                if (written <= 0) {
                    break;
                }
                done += static_cast<size_t>(written);
            }
            _exit(outcome);  // no exit handlers: the child only reports
        }
        close(fds[1]);
        std::string detail;
        char buffer[512];
        for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) {
            detail.append(buffer, static_cast<size_t>(got));
        }
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        // One past the count, the child must no longer reach its failure point.
        const int outcome = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (n > nPoints ? outcome == kNotReached : outcome == kThrown || outcome == kAbsorbed) {
            nThrown += outcome == kThrown ? 1 : 0;
            nAbsorbed += outcome == kAbsorbed ? 1 : 0;
            continue;
        }
        if (++nWrong <= 5) {
            firstWrong += "allocation " + std::to_string(n) + " of " + std::to_string(nPoints) +
                          ": " + Describe(status) + "\n" + detail;
        }
    }
    EXPECT_EQ(0, nWrong) << firstWrong;
    RecordProperty("failure_points", static_cast<int>(nPoints));
    RecordProperty("thrown", static_cast<int>(nThrown));
    RecordProperty("absorbed", static_cast<int>(nAbsorbed));
}

}  // namespace orvel_test
