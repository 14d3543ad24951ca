#pragma once
// Absolute deadlines for the POSIX calls that take one.

#include <time.h>

#include <cstdint>

namespace os::posix {

inline timespec DeadlineAfterMs(clockid_t clock, uint32_t ms)
{
    timespec deadline;
    clock_gettime(clock, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

}  // namespace os::posix
