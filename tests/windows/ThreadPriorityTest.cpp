// Thread ids and priority levels on Windows: the ids are Windows' own, and a level is the Win32
// thread priority, set on one thread by its id. The levels around normal need no privilege.

#include <gtest/gtest.h>

#include <windows.h>

#include "os/ThreadPriority.h"
#include "support/ParkedThread.h"

namespace {

using fpdtest::ParkedThread;
using os::CurrentThreadId;
using os::GetThreadPriority;
using os::SetThreadPriority;

TEST(WinThreadPriority, ThreadIdsAreWindowsThreadIds)
{
    EXPECT_EQ(CurrentThreadId(), GetCurrentThreadId());
    const ParkedThread other;
    EXPECT_NE(other.Id(), CurrentThreadId());
    EXPECT_NE(other.Id(), 0u);
}

TEST(WinThreadPriority, ALevelAppliesToThatThreadOnly)
{
    const int mine = GetThreadPriority(CurrentThreadId());
    const ParkedThread other;
    for (const int level : {THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_HIGHEST,
                            THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_NORMAL}) {
        SCOPED_TRACE(level);
        EXPECT_TRUE(SetThreadPriority(other.Id(), level));
        EXPECT_EQ(GetThreadPriority(other.Id()), level);
        EXPECT_EQ(GetThreadPriority(CurrentThreadId()), mine);
    }
}

TEST(WinThreadPriority, ALevelOrThreadWindowsDoesNotKnowIsRefused)
{
    const ParkedThread other;
    ASSERT_TRUE(SetThreadPriority(other.Id(), THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_FALSE(SetThreadPriority(other.Id(), 7));
    EXPECT_EQ(GetThreadPriority(other.Id()), THREAD_PRIORITY_ABOVE_NORMAL) << "a refused level changes nothing";
    EXPECT_FALSE(SetThreadPriority(0, THREAD_PRIORITY_NORMAL)) << "no thread has id 0";
    EXPECT_EQ(GetThreadPriority(0), 0);
}

}  // namespace
