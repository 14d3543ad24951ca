#include "os/Clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>

#include "os/posix/Deadline.h"

namespace os {
namespace {

// Added to the monotonic milliseconds; only tests change it.
std::atomic<uint32_t> tickOffset{0};

uint32_t MonotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Truncated to 32 bits on purpose: the counter wraps like the Windows one.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace

uint32_t TickCount()
{
    return MonotonicMs() + tickOffset.load(std::memory_order_relaxed);
}

void SetTickCountForTesting(uint32_t value)
{
    tickOffset.store(value - MonotonicMs(), std::memory_order_relaxed);
}

void SleepMs(uint32_t ms)
{
    // An absolute deadline, so that restarting after a signal neither shortens nor stretches it.
    const timespec deadline = posix::DeadlineAfterMs(CLOCK_MONOTONIC, ms);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace os
