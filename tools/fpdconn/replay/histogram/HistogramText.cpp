/*
 * Renders a latency histogram as a line of text and as a JSON object. Both use the same quantile
 * table and the same conversion to microseconds, so their shared figures match; the JSON adds the
 * filled buckets in whole nanoseconds, unrounded.
 */
#include "replay/histogram/HistogramText.h"

#include "text/FixedText.h"

namespace fpdconn {

namespace {

// Dividing by a double keeps the fraction: 1520 ns is passed on as 1.52.
std::string Micros(std::chrono::nanoseconds duration) { return Significant(duration.count() / 1e3); }

constexpr double kQuantiles[] = {0.5, 0.99};
// Paired with kQuantiles by index, so both arrays need the same length and order.
constexpr const char* kNames[] = {"p50", "p99"};

}  // namespace

std::string HistogramText(const LatencyHistogram& times)
{
    if (times.Count() == 0) return "no calls";
    std::string text = std::to_string(times.Count()) + " calls";
    for (std::size_t i = 0; i < std::size(kQuantiles); ++i) {
        const LatencyHistogram::Range bucket = times.QuantileBucket(kQuantiles[i]);
        text += std::string(", ") + kNames[i] + " " + Micros(bucket.lower) + "-" + Micros(bucket.upper) + " us";
    }
    return text + ", max " + Micros(times.Max()) + " us";
}

std::string HistogramJson(const LatencyHistogram& times)
{
    std::string json = "{\"calls\":" + std::to_string(times.Count()) + ",\"total_us\":" + Micros(times.Total());
    for (std::size_t i = 0; i < std::size(kQuantiles); ++i) {
        const LatencyHistogram::Range bucket = times.QuantileBucket(kQuantiles[i]);
        json += std::string(",\"") + kNames[i] + "_lower_us\":" + Micros(bucket.lower) + ",\"" + kNames[i] +
                "_upper_us\":" + Micros(bucket.upper);
    }
    json += ",\"max_us\":" + Micros(times.Max()) + ",\"buckets_ns\":[";
    bool first = true;
    for (const LatencyHistogram::Range& bucket : times.Filled()) {
        // The comma goes before each bucket except the first, so no buckets give an empty array.
        json += std::string(first ? "" : ",") + "[" + std::to_string(bucket.lower.count()) + "," +
                std::to_string(bucket.upper.count()) + "," + std::to_string(bucket.count) + "]";
        first = false;
    }
    return json + "]}";
}

}  // namespace fpdconn
