#pragma once
// A callback histogram for people and for JSON: each percentile as the bounds of the bucket that
// holds it (the histogram knows no finer), three significant digits, and in the JSON every bucket.

#include <string>

#include "replay/histogram/LatencyHistogram.h"

namespace fpdconn {

// "1520 calls, p50 0.961-1.02 us, p99 15.4-16.4 us, max 40.1 us"; "no calls".
std::string HistogramText(const LatencyHistogram& times);

// {"calls":..,"total_us":..,"p50_lower_us":..,"p50_upper_us":..,"p99_lower_us":..,"p99_upper_us":..,
//  "max_us":..,"buckets_ns":[[lower,upper,count],...]}
std::string HistogramJson(const LatencyHistogram& times);

}  // namespace fpdconn
