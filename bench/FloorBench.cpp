// The floor loop (FloorLoop.h) on the same bus and stream as the module: at the chip's rate, for
// the cost the module's own is measured against (x_floor), and unpaced, for the most the bus
// delivers to a reader at all.
//
// Argument: the source's rate in Mbytes/s (0: as fast as the reader takes it).

#include <benchmark/benchmark.h>

#include <chrono>

#include "Baselines.h"
#include "Chip.h"
#include "FloorLoop.h"
#include "StreamingRun.h"

namespace bench {
namespace {

constexpr uint64_t kBufferLaps = 2 * (16u << 20);  // until then its pages are being faulted in

void BM_Floor(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0)) * 1e6;
    FloorLoop floor(SharedStream());
    const WindowRun run = rate > 0 ? StreamThroughWindow(state, floor, rate, 0, std::chrono::seconds(3))
                                   : StreamThroughWindow(state, floor, 0, kBufferLaps, std::chrono::milliseconds(2500));
    if (!run.error.empty()) return;
    if (rate == kChipRate) RecordFloorOwnCpu(run.costs.at("cpu_ms_own"));
    state.counters["x_FT232H"] = static_cast<double>(run.bytes) / run.seconds / kChipRate;
}
BENCHMARK(BM_Floor)
    ->ArgName("mbytes_per_s")
    ->Arg(40)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
