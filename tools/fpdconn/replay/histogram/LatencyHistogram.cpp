/*
 * Sorts durations into buckets that widen with their size, and answers quantiles from the counts
 * alone. Record turns a duration into an index with Bucket; a query goes the other way, from rank
 * to index in QuantileIndex and from index to bounds in At. Bucket and UpperBound mirror each
 * other, so a change to one needs the same change in the other.
 */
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
    // 1000 ns has power 9 and sub (1000 >> 6) & 7 = 7, so it lands in bucket 7 * 8 + 7 = 63, which
    // spans 960 to 1023 ns.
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
    // A negative duration must become 0 before the cast, or it would wrap to a huge value and land
    // in the last bucket.
    const uint64_t nanos = static_cast<uint64_t>(std::max<int64_t>(duration.count(), 0));
    ++buckets[static_cast<std::size_t>(Bucket(nanos))];
    ++count;
    max = std::max(max, duration);
    total += duration;
}

std::size_t LatencyHistogram::QuantileIndex(double q) const
{
    // The rank counts from 1: q = 0.5 of 5 durations gives ceil(2.5) = 3, the third shortest, and
    // q = 0 gives the shortest one's bucket.
    const auto rank = std::max<uint64_t>(static_cast<uint64_t>(std::ceil(std::clamp(q, 0.0, 1.0) * count)), 1);
    uint64_t seen = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        seen += buckets[i];
        if (seen >= rank) return i;
    }
    return buckets.size() - 1;
}

LatencyHistogram::Range LatencyHistogram::At(std::size_t index) const
{
    const int bucket = static_cast<int>(index);
    const auto lower = std::chrono::nanoseconds(bucket == 0 ? 0 : UpperBound(bucket - 1) + 1);
    // The last bucket also holds everything beyond its bound.
    const auto upper = index + 1 == buckets.size() ? std::max(max, lower)
                                                   : std::chrono::nanoseconds(UpperBound(bucket));
    return {lower, upper, buckets[index]};
}

std::chrono::nanoseconds LatencyHistogram::Quantile(double q) const
{
    if (count == 0) return std::chrono::nanoseconds(0);
    // A bucket's bound can lie above everything recorded: a single 1000 ns has the bound 1023, and
    // this returns 1000.
    return std::min(max, At(QuantileIndex(q)).upper);
}

LatencyHistogram::Range LatencyHistogram::QuantileBucket(double q) const
{
    if (count == 0) return {};
    return At(QuantileIndex(q));
}

std::vector<LatencyHistogram::Range> LatencyHistogram::Filled() const
{
    std::vector<Range> filled;
    for (std::size_t i = 0; i < buckets.size(); ++i)
        if (buckets[i] > 0) filled.push_back(At(i));
    return filled;
}

}  // namespace fpdconn
