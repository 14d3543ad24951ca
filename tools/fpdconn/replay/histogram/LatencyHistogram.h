#pragma once
// Durations counted in buckets an eighth of a power of two wide (so a quantile is within 9 % of
// the truth), from 1 ns to over a minute, without allocating: for timing a callback on a hot path.
// Not synchronised: one thread records, and others read only after it has stopped.

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace fpdconn {

class LatencyHistogram {
public:
    // A bucket's durations, from `lower` to `upper` inclusive.
    struct Range {
        std::chrono::nanoseconds lower;
        std::chrono::nanoseconds upper;
        uint64_t count;
    };

    void Record(std::chrono::nanoseconds duration);

    uint64_t Count() const { return count; }
    // The duration that the fraction `q` (0 to 1) of the recorded ones do not exceed, to the upper
    // bound of its bucket; 0 with none recorded.
    std::chrono::nanoseconds Quantile(double q) const;
    // The bucket that holds that duration (its upper bound the longest recorded, in the last one);
    // {0, 0, 0} with none recorded.
    Range QuantileBucket(double q) const;
    // The buckets that hold any, in order.
    std::vector<Range> Filled() const;
    std::chrono::nanoseconds Max() const { return max; }
    std::chrono::nanoseconds Total() const { return total; }

private:
    static constexpr int kSubBuckets = 8;
    static constexpr int kPowers = 37;  // 2^36 ns is over a minute

    static int Bucket(uint64_t nanos);
    static uint64_t UpperBound(int bucket);
    std::size_t QuantileIndex(double q) const;  // requires count > 0
    Range At(std::size_t index) const;

    std::array<uint64_t, kPowers * kSubBuckets> buckets{};
    uint64_t count = 0;
    std::chrono::nanoseconds max{0};
    std::chrono::nanoseconds total{0};
};

}  // namespace fpdconn
