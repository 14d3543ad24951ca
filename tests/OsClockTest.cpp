// The millisecond tick counter across its wrap point, and sleeping through signals.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "os/Clock.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Measures the tick counter and SleepMs against steady_clock, which the counter's test setting
// does not move. Both tests change state of the whole process, the counter or the SIGUSR1 handler,
// and put it back at the end.
int64_t MsSince(steady_clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
}

TEST(OsClock, DifferencesStayRightAcrossTheWrap)
{
    const uint32_t original = os::TickCount();
    const auto start = steady_clock::now();
    // Sixteen ms before the wrap, so the 40 ms sleep crosses it.
    os::SetTickCountForTesting(0xFFFFFFF0u);
    const uint32_t before = os::TickCount();
    EXPECT_GE(before, 0xFFFFFFF0u);
    os::SleepMs(40);
    const uint32_t after = os::TickCount();
    const int64_t elapsed = MsSince(start);
    EXPECT_LT(after, before) << "wrapped";
    // Unsigned subtraction is modulo 2^32: 24 - 0xFFFFFFF0 gives 40.
    const uint32_t difference = after - before;
    EXPECT_GE(difference, 39u);  // the counter and steady_clock round apart by up to a ms
    EXPECT_LE(difference, static_cast<uint32_t>(elapsed) + 1);
    // Adds the time passed, as if the counter had never been moved.
    os::SetTickCountForTesting(original + static_cast<uint32_t>(MsSince(start)));
}

void Ignore(int) {}

TEST(OsClock, SleepLastsItsTimeThoughSignalsInterruptIt)
{
    struct sigaction quiet = {};
    quiet.sa_handler = Ignore;  // without SA_RESTART, so each signal interrupts the sleep
    struct sigaction previous;
    ASSERT_EQ(sigaction(SIGUSR1, &quiet, &previous), 0);

    const pthread_t sleeper = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done) {
            // Aimed at the sleeping thread; a signal to the process could land on this one.
            pthread_kill(sleeper, SIGUSR1);
            std::this_thread::sleep_for(milliseconds(5));
        }
    });
    const auto start = steady_clock::now();
    os::SleepMs(100);
    const int64_t slept = MsSince(start);
    done = true;
    interrupter.join();
    // Only after the join, since SIGUSR1 by default ends the process.
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_GE(slept, 100);
    EXPECT_LT(slept, 5000);
}

}  // namespace
