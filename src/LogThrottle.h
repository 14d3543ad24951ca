#pragma once
// A log line written at most about once per interval for the whole process, however often its
// cause comes, so that a stream of bad bytes or a handler that fails on every packet cannot flood
// the log. The tick is shared by every connection object; a race between two of them can only add
// or lose a line, so relaxed order is enough.

#include <atomic>
#include <cstdint>

#include "os/Clock.h"

class CLogThrottle {
public:
    explicit constexpr CLogThrottle(uint32_t intervalMs) : interval(intervalMs) {}

    // Calls write() unless the last line was written within the interval. The tick is read again
    // after the call, so a slow logger does not shorten the pause.
    template <class Write>
    void operator()(Write&& write)
    {
        if (os::TickCount() - lastTick.load(std::memory_order_relaxed) <= interval) return;
        write();
        lastTick.store(os::TickCount(), std::memory_order_relaxed);
    }

private:
    const uint32_t interval;
    std::atomic<uint32_t> lastTick{0};
};
