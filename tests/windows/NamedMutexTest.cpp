// The named mutex on Windows: a Win32 mutex of the session's namespace that the user's processes
// share, taken again by its owner, and handed on as abandoned when its owner ends holding it, be it
// a thread, a process that exits or one that is killed.

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <future>
#include <string>

#include "os/NamedMutex.h"
#include "os/win32/UniqueHandle.h"
#include "support/HolderProcess.h"
#include "support/NamedMutexChecks.h"

namespace {

using fpdtest::HolderProcess;
using os::NamedMutex;
using os::WaitResult;

// GoogleTest constructs a fresh fixture for each test while that test is current, so the
// initializer can read its name.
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
    // OpenMutexA never creates a mutex, so success proves that the one above exists under this
    // name.
    const os::win32::UniqueHandle opened(OpenMutexA(SYNCHRONIZE, FALSE, ("Local\\" + name).c_str()));
    ASSERT_TRUE(opened);
    ASSERT_EQ(mutex.Wait(0), WaitResult::Obtained);
    // Probes from a thread of its own, because a Win32 mutex lets its owning thread in again and
    // would look free from here. The async policy matters: a deferred call would run on this
    // thread inside get(). A probe that obtains the mutex releases it, or its thread would end as
    // an owner and abandon it.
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

TEST_F(WinNamedMutex, ExcludesAnotherThreadAndWaitsOutItsTimeOut) { fpdtest::ExpectExcludesOtherThreads(name); }

TEST_F(WinNamedMutex, OwnerTakesItAgainAndReleasesOncePerWait) { fpdtest::ExpectTakenAgainByItsOwner(name); }

TEST_F(WinNamedMutex, ExcludesAnotherProcessUntilItReleases)
{
    NamedMutex mutex(name.c_str());
    HolderProcess holder(name, HolderProcess::Leaving::Releasing);
    ASSERT_TRUE(holder.Holding());
    EXPECT_EQ(mutex.Wait(60), WaitResult::TimedOut);
    ASSERT_TRUE(holder.LetGo());
    // The ten seconds are only an upper limit, as the wait ends once the mutex is free. Obtained
    // also tells a proper release from an abandoned mutex.
    EXPECT_EQ(mutex.Wait(10000), WaitResult::Obtained);
    EXPECT_TRUE(mutex.Release());
}

TEST_F(WinNamedMutex, AnExitedHolderThreadAbandonsIt) { fpdtest::ExpectAbandonedByAnExitedThread(name); }

TEST_F(WinNamedMutex, AHolderProcessThatEndsHoldingItAbandonsIt)
{
    const struct {
        const char* owner;
        // An ASSERT that fails in one of these lambdas leaves only the lambda, so the loop still
        // goes on to its own check.
        std::function<void(const std::string&)> holdAndEnd;
    } cases[] = {
        {"a process that exits",
         [](const std::string& name) {
             HolderProcess holder(name, HolderProcess::Leaving::Holding);
             ASSERT_TRUE(holder.Holding());
             ASSERT_TRUE(holder.LetGo());
         }},
        {"a process that is killed",
         [](const std::string& name) {
             // Set to release when let go, but killed before that, so it ends still holding the
             // mutex.
             HolderProcess holder(name, HolderProcess::Leaving::Releasing);
             ASSERT_TRUE(holder.Holding());
             holder.Kill();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        // Opened before the holder starts and kept open past its end: Windows destroys a mutex
        // with its last handle, and the abandoned state would go with it.
        NamedMutex mutex(name.c_str());
        ASSERT_TRUE(mutex.IsValid());
        c.holdAndEnd(name);
        fpdtest::ExpectAbandonedThenNormal(mutex, name);
    }
}

TEST_F(WinNamedMutex, RefusesNamesThatAreNoObjectName)
{
    // Windows keeps the backslash in object names for the namespace prefix. An invalid mutex can
    // still be called: Wait reports Failed and Release false.
    for (const char* bad : {"", "a\\b"}) {
        NamedMutex mutex(bad);
        EXPECT_FALSE(mutex.IsValid()) << '"' << bad << '"';
        EXPECT_EQ(mutex.Wait(0), WaitResult::Failed);
        EXPECT_FALSE(mutex.Release());
    }
    // Kept out of the loop, whose message streams the name, which a null pointer does not allow.
    EXPECT_FALSE(NamedMutex(nullptr).IsValid());
}

}  // namespace
