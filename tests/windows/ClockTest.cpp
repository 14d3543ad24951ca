// The tick counter on Windows: GetTickCount's, shifted only by tests, and right across its wrap;
// and sleeping.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>

#include "os/Clock.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(WinClock, KeepsGetTickCountsPaceAcrossTheWrap)
{
    const uint32_t offset = os::TickCount() - GetTickCount();
    os::SetTickCountForTesting(0xFFFFFFF0u);
    const uint32_t before = os::TickCount();
    EXPECT_GE(before, 0xFFFFFFF0u);
    const uint32_t systemBefore = GetTickCount();
    os::SleepMs(60);
    const uint32_t after = os::TickCount();
    const uint32_t systemAfter = GetTickCount();
    EXPECT_LT(after, before) << "wrapped";
    // GetTickCount moves in steps of up to 16 ms on Windows, and the two are read apart.
    const uint32_t difference = after - before;
    EXPECT_GE(difference, 40u);
    EXPECT_LE(difference, systemAfter - systemBefore + 32);
    os::SetTickCountForTesting(GetTickCount() + offset);
}

TEST(WinClock, SleepLastsItsTime)
{
    const auto start = steady_clock::now();
    os::SleepMs(100);
    const auto slept = steady_clock::now() - start;
    EXPECT_GE(slept, milliseconds(85));  // Windows may wake a sleeper up to a tick early
    EXPECT_LT(slept, milliseconds(5000));
}

}  // namespace
