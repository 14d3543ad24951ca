// What an open connection costs the host: CPU time and heap allocations per second on the
// module's workers, while the detector streams at the chip's rate and while it is silent.

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Baselines.h"
#include "Chip.h"
#include "CountingHandler.h"
#include "ModuleReceiver.h"
#include "PacketFraming.h"
#include "SimConnection.h"
#include "StreamingRun.h"
#include "ThreadCost.h"
#include "Waiting.h"

namespace bench {
namespace {

constexpr auto kWindow = std::chrono::seconds(3);

void BM_CostStreaming(benchmark::State& state)
{
    const double floorOwn = FloorOwnCpu();  // before the stream, which would disturb it
    ModuleReceiver module;
    const WindowRun run = StreamThroughWindow(state, module, kChipRate, 0, kWindow);
    if (run.error.empty() && floorOwn > 0) state.counters["x_floor"] = run.costs.at("cpu_ms_own") / floorOwn;
}
BENCHMARK(BM_CostStreaming)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CostIdle(benchmark::State& state)
{
    CountingHandler handler(1);
    SimConnection link(handler);
    if (link.OpenStatus() != CONN_OK) {
        state.SkipWithError("the connection did not open");
        return;
    }
    // One packet, so that the dispatch worker shows itself; then silence.
    std::vector<uint8_t> packet(kMinPacket);
    StartPacket(packet.data(), 0, kMinPacket);
    Seal(packet.data(), kMinPacket);
    link.Detector().Push(packet.data(), packet.size());
    if (!WaitUntil([&] { return handler.packets.load() == 1; })) {
        state.SkipWithError("the packet did not arrive");
        return;
    }

    const StreamThreads threads{CurrentTid(), 0, ReceiveWorkerTid(), handler.dispatchTid.load()};
    const CostSample before(threads, link.LogBytes());
    SleepThrough(state, kWindow);
    const CostSample after(threads, link.LogBytes());
    for (const auto& [name, value] : after.Since(before)) state.counters[name] = value;
}
BENCHMARK(BM_CostIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
