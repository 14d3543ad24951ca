#include "replay/histogram/LatencyHistogram.h"

#include <algorithm>
#include <cmath>

namespace fpdconn {

int LatencyHistogram::Bucket(uint64_t nanos)
{
    // Below kSubBuckets ns one bucket per ns; above, the power of two and its top three bits below.
    if (nanos < kSubBuckets) return static_cast<int>(nanos);
    int power = 63;
    while (!(nanos >> power)) --power;
    const int sub = static_cast<int>((nanos >> (power - 3)) & (kSubBuckets - 1));
    return std::min((power - 2) * kSubBuckets + sub, kPowers * kSubBuckets - 1);
}

uint64_t LatencyHistogram::UpperBound(int bucket)
{
    if (bucket < kSubBuckets) return static_cast<uint64_t>(bucket);
    const int power = bucket / kSubBuckets + 2;
    const uint64_t sub = static_cast<uint64_t>(bucket % kSubBuckets);
    return ((kSubBuckets + sub + 1) << (power - 3)) - 1;
}

void LatencyHistogram::Record(std::chrono::nanoseconds duration)
{
    const uint64_t nanos = static_cast<uint64_t>(std::max<int64_t>(duration.count(), 0));
    ++buckets[static_cast<std::size_t>(Bucket(nanos))];
    ++count;
    max = std::max(max, duration);
    total += duration;
}

std::chrono::nanoseconds LatencyHistogram::Quantile(double q) const
{
    if (count == 0) return std::chrono::nanoseconds(0);
    const auto rank = static_cast<uint64_t>(std::ceil(std::clamp(q, 0.0, 1.0) * count));
    uint64_t seen = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        seen += buckets[i];
        if (seen < std::max<uint64_t>(rank, 1)) continue;
        // The last bucket also holds everything beyond its bound.
        if (i + 1 == buckets.size()) return max;
        return std::min(max, std::chrono::nanoseconds(UpperBound(static_cast<int>(i))));
    }
    return max;
}

}  // namespace fpdconn
