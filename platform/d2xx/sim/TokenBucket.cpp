/*
 * Spend alone changes the balance; ReadyAt only computes from it, so a caller asks ReadyAt, waits,
 * then calls Spend.
 */
#include "TokenBucket.h"

#include <algorithm>

namespace d2xx::sim {

TokenBucket::TokenBucket(double bytesPerSecond, double burstBytes, Clock::time_point now)
    : rate(bytesPerSecond), burst(burstBytes), tokens(burstBytes), last(now) {}

double TokenBucket::TokensAt(Clock::time_point now) const {
    const double elapsed = std::chrono::duration<double>(now - last).count();
    // Idle time earns no more than the burst.
    return std::min(burst, tokens + elapsed * rate);
}

TokenBucket::Clock::time_point TokenBucket::ReadyAt(std::size_t bytes,
                                                    Clock::time_point now) const {
    const double missing = static_cast<double>(bytes) - TokensAt(now);
    if (rate <= 0 || missing <= 0) return now;
    // Rounded up so the wait is never short: 500 bytes missing at 1000 per second gives now plus
    // 0.5 s.
    return now + std::chrono::ceil<Clock::duration>(
                     std::chrono::duration<double>(missing / rate));
}

void TokenBucket::Spend(std::size_t bytes, Clock::time_point now) {
    if (rate <= 0) return;
    tokens = TokensAt(now) - static_cast<double>(bytes);
    last = now;
}

}  // namespace d2xx::sim
