// The named mutex on Windows: a Win32 mutex of the session's namespace that the user's processes
// share, taken again by its owner, and handed on as abandoned when its owner ends holding it, be it
// a thread, a process that exits or one that is killed.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "os/NamedMutex.h"
#include "os/win32/UniqueHandle.h"
#include "support/HolderProcess.h"

namespace {

using fpdtest::HolderProcess;
using os::NamedMutex;
using os::WaitResult;

// What another thread gets from Wait(0) on its own object of the same name; it lets go at once.
WaitResult TryFromOtherThread(const std::string& name)
{
    return std::async(std::launch::async, [&name] {
               NamedMutex mutex(name.c_str());
               const WaitResult result = mutex.Wait(0);
               if (result == WaitResult::Obtained || result == WaitResult::Abandoned) mutex.Release();
               return result;
           })
        .get();
}

class WinNamedMutex : public ::testing::Test {
protected:
    // Never the module's name, and unique to this process and test.
    const std::string name = "fpd_test_" + std::to_string(GetCurrentProcessId()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(WinNamedMutex, IsTheSessionsMutexOfThatName)
{
    NamedMutex mutex(name.c_str());
    ASSERT_TRUE(mutex.IsValid());
    const os::win32::UniqueHandle opened(OpenMutexA(SYNCHRONIZE, FALSE, ("Local\\" + name).c_str()));
    ASSERT_TRUE(opened);
    ASSERT_EQ(mutex.Wait(0), WaitResult::Obtained);
    const auto state = [&] {
        return std::async(std::launch::async, [&] {
                   const DWORD result = WaitForSingleObject(opened.Get(), 0);
                   if (result == WAIT_OBJECT_0) ReleaseMutex(opened.Get());
                   return result;
               })
            .get();
    };
    EXPECT_EQ(state(), static_cast<DWORD>(WAIT_TIMEOUT)) << "ours, seen through Windows' own name";
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(state(), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(WinNamedMutex, ExcludesAnotherThreadAndWaitsOutItsTimeOut)
{
    NamedMutex mine(name.c_str());
    ASSERT_TRUE(mine.IsValid());
    std::promise<void> held;
    std::promise<void> letGo;
    std::thread holder([&] {
        NamedMutex theirs(name.c_str());
        EXPECT_EQ(theirs.Wait(), WaitResult::Obtained);
        held.set_value();
        letGo.get_future().wait();
        EXPECT_TRUE(theirs.Release());
    });
    held.get_future().wait();

    EXPECT_EQ(mine.Wait(0), WaitResult::TimedOut);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mine.Wait(60), WaitResult::TimedOut);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(40));  // Windows may end a wait up to a tick early
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_FALSE(mine.Release()) << "released by a thread that does not own it";

    letGo.set_value();
    EXPECT_EQ(mine.Wait(10000), WaitResult::Obtained);
    holder.join();
    EXPECT_TRUE(mine.Release());
}

TEST_F(WinNamedMutex, OwnerTakesItAgainAndReleasesOncePerWait)
{
    NamedMutex mutex(name.c_str());
    ASSERT_TRUE(mutex.IsValid());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(mutex.Wait(i == 0 ? os::kInfinite : 0), WaitResult::Obtained);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(mutex.Release());
        EXPECT_EQ(TryFromOtherThread(name), WaitResult::TimedOut) << "still held " << 2 - i << " times";
    }
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(TryFromOtherThread(name), WaitResult::Obtained);
    EXPECT_FALSE(mutex.Release()) << "one Release more than Waits";
}

TEST_F(WinNamedMutex, ExcludesAnotherProcessUntilItReleases)
{
    NamedMutex mutex(name.c_str());
    HolderProcess holder(name, HolderProcess::Leaving::Releasing);
    ASSERT_TRUE(holder.Holding());
    EXPECT_EQ(mutex.Wait(60), WaitResult::TimedOut);
    ASSERT_TRUE(holder.LetGo());
    EXPECT_EQ(mutex.Wait(10000), WaitResult::Obtained);
    EXPECT_TRUE(mutex.Release());
}

TEST_F(WinNamedMutex, AnOwnerThatEndsHoldingItAbandonsIt)
{
    const struct {
        const char* owner;
        std::function<void(const std::string&)> holdAndEnd;
    } cases[] = {
        {"a thread that exits",
         [](const std::string& name) {
             // The thread's own object is gone before the thread: the hand-over must not need it.
             std::thread([&] { EXPECT_EQ(NamedMutex(name.c_str()).Wait(), WaitResult::Obtained); }).join();
         }},
        {"a process that exits",
         [](const std::string& name) {
             HolderProcess holder(name, HolderProcess::Leaving::Holding);
             ASSERT_TRUE(holder.Holding());
             ASSERT_TRUE(holder.LetGo());
         }},
        {"a process that is killed",
         [](const std::string& name) {
             HolderProcess holder(name, HolderProcess::Leaving::Releasing);
             ASSERT_TRUE(holder.Holding());
             holder.Kill();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        NamedMutex mutex(name.c_str());
        ASSERT_TRUE(mutex.IsValid());
        c.holdAndEnd(name);
        // The next waiter is told once, owns it, and can hand it on as usual.
        EXPECT_EQ(mutex.Wait(10000), WaitResult::Abandoned);
        EXPECT_EQ(TryFromOtherThread(name), WaitResult::TimedOut) << "the waiter owns it";
        EXPECT_TRUE(mutex.Release());
        EXPECT_EQ(TryFromOtherThread(name), WaitResult::Obtained);
        EXPECT_EQ(mutex.Wait(10000), WaitResult::Obtained);
        EXPECT_TRUE(mutex.Release());
    }
}

TEST_F(WinNamedMutex, RefusesNamesThatAreNoObjectName)
{
    for (const char* bad : {"", "a\\b"}) {
        NamedMutex mutex(bad);
        EXPECT_FALSE(mutex.IsValid()) << '"' << bad << '"';
        EXPECT_EQ(mutex.Wait(0), WaitResult::Failed);
        EXPECT_FALSE(mutex.Release());
    }
    EXPECT_FALSE(NamedMutex(nullptr).IsValid());
}

}  // namespace
