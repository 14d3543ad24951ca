// The floor loop (FloorLoop.h) unpaced: the most the simulated bus delivers to a reader that does
// no more than the floor loop. (At the chip's rate it is the baseline of BM_CostStreaming, which
// runs it beside the module.)

#include <benchmark/benchmark.h>

#include <chrono>

#include "Chip.h"
#include "FloorLoop.h"
#include "StreamingRun.h"

namespace bench {
namespace {

constexpr uint64_t kBufferLaps = 2 * (16u << 20);  // until then its pages are being faulted in

void BM_Floor(benchmark::State& state)
{
    FloorLoop floor(SharedStream());
    const WindowRun run = StreamThroughWindow(state, floor, 0, kBufferLaps, std::chrono::milliseconds(2500));
    if (!run.error.empty()) return;
    state.counters["x_FT232H"] = static_cast<double>(run.bytes) / run.seconds / kChipRate;
}
BENCHMARK(BM_Floor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
