// The auto-reset event: a Set wakes one Wait and is then gone; waits end by time-out otherwise.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/AutoResetEvent.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(OsAutoResetEvent, SetIsKeptForOneWaitOnly)
{
    os::AutoResetEvent event;
    ASSERT_TRUE(event.IsValid());
    event.Set();
    event.Set();  // not counted: still one wake-up
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(10));
}

TEST(OsAutoResetEvent, WaitWithoutSetTimesOut)
{
    os::AutoResetEvent event;
    const auto start = steady_clock::now();
    EXPECT_FALSE(event.Wait(10));
    const auto waited = steady_clock::now() - start;
    EXPECT_GE(waited, milliseconds(10));
    EXPECT_LT(waited, milliseconds(5000));  // only that it ends: a loaded machine may be late
}

TEST(OsAutoResetEvent, SetFromAnotherThreadWakesTheWaiter)
{
    os::AutoResetEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(milliseconds(20));  // most likely the waiter is asleep by then
        event.Set();
    });
    const auto start = steady_clock::now();
    EXPECT_TRUE(event.Wait(10000));
    EXPECT_LT(steady_clock::now() - start, milliseconds(5000));
    setter.join();
    EXPECT_FALSE(event.Wait(0));
}

TEST(OsAutoResetEvent, SignalEventSetsTheEventBehindItsHandle)
{
    os::AutoResetEvent event;
    os::AutoResetEvent other;
    ASSERT_NE(event.Handle(), nullptr);
    EXPECT_NE(event.Handle(), other.Handle());
    os::SignalEvent(event.Handle());
    os::SignalEvent(nullptr);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(other.Wait(0));
}

}  // namespace
