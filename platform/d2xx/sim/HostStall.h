#pragma once
// The host not reading for a while, as when the kit's process is descheduled or paged out: every
// FT_Read that begins within the stall waits for its end before it takes bytes, so the driver's
// queue fills and holds the detector off. Thread-safe.

#include <atomic>
#include <chrono>

namespace d2xx::sim {

class HostStall {
public:
    using Clock = std::chrono::steady_clock;

    // From now for `length`; replaces a stall in progress.
    void Begin(std::chrono::milliseconds length);
    // Returns once no stall is in progress.
    void WaitOut() const;

private:
    // The end of the stall, as Clock ticks since its epoch; in the past when none is in progress.
    std::atomic<Clock::rep> until{0};
};

}  // namespace d2xx::sim
