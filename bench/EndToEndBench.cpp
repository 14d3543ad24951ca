// The whole receive path, unpaced: the simulated detector pushes as fast as the host reads,
// through the receive worker, the ring and the dispatcher to a handler that checks every byte.

#include <benchmark/benchmark.h>

#include <chrono>

#include "Baselines.h"
#include "Channels.h"
#include "Chip.h"
#include "ModuleReceiver.h"
#include "StreamingRun.h"

namespace bench {
namespace {

void BM_EndToEnd(benchmark::State& state)
{
    const double memcpyRate = MemcpyRate();  // before the stream, which would slow it
    ModuleReceiver module;
    // Two laps of the ring first: until then its pages are still being faulted in.
    const WindowRun run = StreamThroughWindow(state, module, 0, 2 * Ring::kCapacity, std::chrono::milliseconds(2500));
    if (!run.error.empty()) return;
    const double rate = static_cast<double>(run.bytes) / run.seconds;
    state.counters["x_FT232H"] = rate / kChipRate;
    state.counters["x_memcpy"] = rate / memcpyRate;
}
BENCHMARK(BM_EndToEnd)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
