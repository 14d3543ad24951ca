#pragma once
// Seconds since a command began, and the rate of a growing byte count between two looks.

#include <chrono>
#include <cstdint>

namespace fpdconn {

class Stopwatch {
public:
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

private:
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
};

// One thread's: the status loop's.
class RateMeter {
public:
    // Mbytes (10^6 bytes) per second since the previous call, the first since 0 s.
    double MBps(uint64_t bytes, double seconds)
    {
        const double rate = seconds > lastSeconds ? (bytes - lastBytes) / (seconds - lastSeconds) / 1e6 : 0;
        lastBytes = bytes;
        lastSeconds = seconds;
        return rate;
    }

private:
    uint64_t lastBytes = 0;
    double lastSeconds = 0;
};

}  // namespace fpdconn
