#pragma once
// What a named mutex does among the threads of one process, the same on every platform; each
// platform's test file calls these with a name of its own and adds what only it has (other
// processes, the namespace, access rights).

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "os/NamedMutex.h"

namespace fpdtest {

// What another thread gets from Wait(0) on its own object of the same name; it lets go at once.
inline os::WaitResult TryFromOtherThread(const std::string& name)
{
    return std::async(std::launch::async, [&name] {
               os::NamedMutex mutex(name.c_str());
               const os::WaitResult result = mutex.Wait(0);
               if (result == os::WaitResult::Obtained || result == os::WaitResult::Abandoned) mutex.Release();
               return result;
           })
        .get();
}

// Another thread's object of the same name excludes ours, and ours waits out its time-out.
inline void ExpectExcludesOtherThreads(const std::string& name)
{
    os::NamedMutex mine(name.c_str());
    ASSERT_TRUE(mine.IsValid());
    std::promise<void> held;
    std::promise<void> letGo;
    std::thread holder([&] {
        os::NamedMutex theirs(name.c_str());
        EXPECT_EQ(theirs.Wait(), os::WaitResult::Obtained);
        held.set_value();
        letGo.get_future().wait();
        EXPECT_TRUE(theirs.Release());
    });
    held.get_future().wait();

    EXPECT_EQ(mine.Wait(0), os::WaitResult::TimedOut);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mine.Wait(60), os::WaitResult::TimedOut);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(40));  // Windows may end a wait up to a tick early
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_FALSE(mine.Release()) << "released by a thread that does not own it";

    letGo.set_value();
    EXPECT_EQ(mine.Wait(10000), os::WaitResult::Obtained);
    holder.join();
    EXPECT_TRUE(mine.Release());
}

// The owner takes it again without waiting, and others get it once every Wait is released.
inline void ExpectTakenAgainByItsOwner(const std::string& name)
{
    os::NamedMutex mutex(name.c_str());
    ASSERT_TRUE(mutex.IsValid());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(mutex.Wait(i == 0 ? os::kInfinite : 0), os::WaitResult::Obtained);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(mutex.Release());
        EXPECT_EQ(TryFromOtherThread(name), os::WaitResult::TimedOut) << "still held " << 2 - i << " times";
    }
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(TryFromOtherThread(name), os::WaitResult::Obtained);
    EXPECT_FALSE(mutex.Release()) << "one Release more than Waits";
}

// `mutex`'s previous owner ended holding it: the next waiter is told once, owns it, and hands it on
// as usual.
inline void ExpectAbandonedThenNormal(os::NamedMutex& mutex, const std::string& name)
{
    EXPECT_EQ(mutex.Wait(10000), os::WaitResult::Abandoned);
    EXPECT_EQ(TryFromOtherThread(name), os::WaitResult::TimedOut) << "the waiter owns it";
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(TryFromOtherThread(name), os::WaitResult::Obtained);
    EXPECT_EQ(mutex.Wait(10000), os::WaitResult::Obtained);
    EXPECT_TRUE(mutex.Release());
}

// A thread that exits holding it abandons it; the thread's own object is gone before the thread,
// so the hand-over must not depend on it.
inline void ExpectAbandonedByAnExitedThread(const std::string& name)
{
    os::NamedMutex mutex(name.c_str());
    ASSERT_TRUE(mutex.IsValid());
    std::thread([&name] { EXPECT_EQ(os::NamedMutex(name.c_str()).Wait(), os::WaitResult::Obtained); }).join();
    ExpectAbandonedThenNormal(mutex, name);
}

}  // namespace fpdtest
