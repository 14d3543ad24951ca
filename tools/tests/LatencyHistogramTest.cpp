// The callback timings' quantiles: within a bucket's width of the truth, never above the maximum.

#include <gtest/gtest.h>

#include <cmath>

#include "replay/histogram/LatencyHistogram.h"

namespace {

using std::chrono::nanoseconds;

TEST(LatencyHistogramTest, QuantilesLieWithinOneBucketAboveTheTruth)
{
    fpdconn::LatencyHistogram histogram;
    EXPECT_EQ(histogram.Quantile(0.5), nanoseconds(0)) << "none recorded";
    // 1 to 100,000 ns: the q-quantile is q * 100,000.
    for (int64_t n = 1; n <= 100000; ++n) histogram.Record(nanoseconds(n));
    EXPECT_EQ(histogram.Count(), 100000u);
    EXPECT_EQ(histogram.Max(), nanoseconds(100000));
    EXPECT_EQ(histogram.Total(), nanoseconds(int64_t{100000} * 100001 / 2));
    for (const double q : {0.01, 0.5, 0.9, 0.99, 1.0}) {
        const double truth = q * 100000;
        const auto quantile = static_cast<double>(histogram.Quantile(q).count());
        EXPECT_GE(quantile, truth) << q;
        EXPECT_LE(quantile, truth * 1.13) << q;
    }
}

TEST(LatencyHistogramTest, SmallAndHugeDurationsAreCountedWithoutOverflow)
{
    fpdconn::LatencyHistogram histogram;
    histogram.Record(nanoseconds(3));
    histogram.Record(nanoseconds(-5));  // a clock that stepped back counts as 0
    histogram.Record(std::chrono::hours(2));
    EXPECT_EQ(histogram.Quantile(0.0), nanoseconds(0));
    EXPECT_EQ(histogram.Quantile(0.5), nanoseconds(3));
    EXPECT_EQ(histogram.Quantile(1.0), std::chrono::hours(2));
}

}  // namespace

namespace {

// The bucket named for a quantile holds it, the buckets never overlap, and they add up to the count.
TEST(LatencyHistogramTest, BucketsHoldTheirQuantilesAndNeverOverlap)
{
    fpdconn::LatencyHistogram histogram;
    for (int64_t n = 1; n <= 100000; n += 7) histogram.Record(nanoseconds(n));
    for (const double q : {0.5, 0.9, 0.99}) {
        const auto truth = nanoseconds(static_cast<int64_t>(std::ceil(q * histogram.Count())) * 7 - 6);
        const fpdconn::LatencyHistogram::Range bucket = histogram.QuantileBucket(q);
        EXPECT_LE(bucket.lower, truth) << q;
        EXPECT_GE(bucket.upper, truth) << q;
        EXPECT_GT(bucket.count, 0u) << q;
    }
    const auto filled = histogram.Filled();
    uint64_t counted = 0;
    for (std::size_t i = 0; i < filled.size(); ++i) {
        counted += filled[i].count;
        EXPECT_LE(filled[i].lower, filled[i].upper);
        if (i > 0) {
            EXPECT_GT(filled[i].lower, filled[i - 1].upper);
        }
    }
    EXPECT_EQ(counted, histogram.Count());
    EXPECT_EQ(fpdconn::LatencyHistogram().QuantileBucket(0.5).upper, nanoseconds(0)) << "none recorded";
}

}  // namespace
