/*
 * Holds readers until a shared end time, which WaitOut loads once, so a Begin during the sleep
 * does not change it.
 */
#include "HostStall.h"

#include <thread>

namespace d2xx::sim {

void HostStall::Begin(std::chrono::milliseconds length)
{
    until.store((Clock::now() + length).time_since_epoch().count(), std::memory_order_relaxed);
}

void HostStall::WaitOut() const
{
    const Clock::time_point end{Clock::duration(until.load(std::memory_order_relaxed))};
    if (end > Clock::now()) std::this_thread::sleep_until(end);
}

}  // namespace d2xx::sim
