#pragma once
// The streaming benchmarks' run: the shared packet stream from the simulated detector through a
// fresh connection to a CountingHandler, watched over one window of wall time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace bench {

// Streams at `bytesPerSecond` (0: as fast as the host reads). Once `warmUpBytes` have been
// delivered, sleeps through the benchmark's one iteration of `window`, adds the cost counters
// (CostSample) and the bytes processed, and returns the bytes per second delivered in the
// window; 0 when it skipped the benchmark with an error.
double StreamThroughWindow(benchmark::State& state, double bytesPerSecond, uint64_t warmUpBytes,
                           std::chrono::milliseconds window);

}  // namespace bench
