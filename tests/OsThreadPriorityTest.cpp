// Thread ids and per-thread priority levels. Raising a level needs CAP_SYS_NICE (or a nice rlimit),
// lowering never does. Every change is made on a thread of the test's own, which ends with it.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "os/ThreadPriority.h"
#include "support/ParkedThread.h"

namespace {

using fpdtest::ParkedThread;
using os::CurrentThreadId;
using os::GetThreadPriority;
using os::SetThreadPriority;

// Whether this process may give a thread the nice value `nice` below its own, as the kernel judges
// it: with CAP_SYS_NICE, or within the nice rlimit.
bool MayRaiseTo(int nice)
{
    constexpr int kCapSysNice = 23;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> kCapSysNice & 1)) return true;
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0) return false;
    return limit.rlim_cur == RLIM_INFINITY || 20 - static_cast<long>(limit.rlim_cur) <= nice;
}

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
    const bool privileged = MayRaiseTo(-mine);
    EXPECT_EQ(SetThreadPriority(other.Id(), mine), privileged);
    EXPECT_EQ(GetThreadPriority(other.Id()), privileged ? mine : -19);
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
