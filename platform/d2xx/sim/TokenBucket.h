#pragma once
// Paces a byte stream: tokens accrue at the rate up to a burst, and bytes go out when enough have
// accrued. A rate of 0 means unpaced.

#include <chrono>
#include <cstddef>

namespace d2xx::sim {

class TokenBucket {
public:
    using Clock = std::chrono::steady_clock;

    TokenBucket(double bytesPerSecond, double burstBytes, Clock::time_point now);

    // When `bytes` may go out; `bytes` must not exceed the burst.
    Clock::time_point ReadyAt(std::size_t bytes, Clock::time_point now) const;
    void Spend(std::size_t bytes, Clock::time_point now);

private:
    double TokensAt(Clock::time_point now) const;

    double rate;
    double burst;
    double tokens;
    Clock::time_point last;
};

}  // namespace d2xx::sim
