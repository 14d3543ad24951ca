// Thread ids and per-thread priority levels. Raising a level needs CAP_SYS_NICE (or a nice rlimit),
// lowering never does. Every change is made on a thread of the test's own, which ends with it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <future>

#include "os/ThreadPriority.h"
#include "support/ParkedThread.h"

namespace {

using fpdtest::ParkedThread;
using os::CurrentThreadId;
using os::GetThreadPriority;
using os::SetThreadPriority;

TEST(OsThreadPriority, ThreadIdsAreTheKernels)
{
    EXPECT_EQ(CurrentThreadId(), getpid()) << "the main thread's id is the process id";
    const ParkedThread other;
    EXPECT_NE(other.Id(), CurrentThreadId());
    EXPECT_GT(other.Id(), 0);
}

TEST(OsThreadPriority, LoweringAppliesToThatThreadOnly)
{
    const int mine = GetThreadPriority(CurrentThreadId());
    const ParkedThread other;
    ASSERT_EQ(GetThreadPriority(other.Id()), mine) << "inherited";
    ASSERT_TRUE(SetThreadPriority(other.Id(), mine - 1));
    EXPECT_EQ(GetThreadPriority(other.Id()), mine - 1);
    EXPECT_EQ(GetThreadPriority(CurrentThreadId()), mine);

    ASSERT_TRUE(SetThreadPriority(other.Id(), -100));
    EXPECT_EQ(GetThreadPriority(other.Id()), -19) << "clamped to the lowest nice value";

    // Back up again is raising: applied with the privilege, otherwise refused and left as it was.
    const int expected = SetThreadPriority(other.Id(), mine) ? mine : -19;
    EXPECT_EQ(GetThreadPriority(other.Id()), expected);
}

TEST(OsThreadPriority, RaisingAppliesWhenPrivileged)
{
    struct Outcome {
        bool applied;
        int level;  // afterwards
    };
    const int mine = GetThreadPriority(CurrentThreadId());
    const ParkedThread other;
    const auto onItself = [&] {
        return std::async(std::launch::async, [&] {
                   const bool applied = SetThreadPriority(CurrentThreadId(), mine + 1);
                   return Outcome{applied, GetThreadPriority(CurrentThreadId())};
               })
            .get();
    };
    const auto onOther = [&] {
        const bool applied = SetThreadPriority(other.Id(), mine + 1);
        return Outcome{applied, GetThreadPriority(other.Id())};
    };
    struct Case {
        const char* target;
        std::function<Outcome()> raise;
    };
    for (const Case& c : {Case{"itself", onItself}, Case{"another thread by its id", onOther}}) {
        SCOPED_TRACE(c.target);
        const Outcome outcome = c.raise();
        if (!outcome.applied) {
            EXPECT_EQ(outcome.level, mine) << "a refused raise changes nothing";
            GTEST_SKIP() << "the process may not raise thread priorities (no CAP_SYS_NICE)";
        }
        EXPECT_EQ(outcome.level, mine + 1);
        EXPECT_EQ(GetThreadPriority(CurrentThreadId()), mine);
    }
}

}  // namespace
