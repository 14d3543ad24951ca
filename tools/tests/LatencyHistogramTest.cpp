// The callback timings' quantiles: within a bucket's width of the truth, never above the maximum.

#include <gtest/gtest.h>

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
