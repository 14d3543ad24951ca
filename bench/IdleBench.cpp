// What an idle open connection costs the host: CPU time, wake-ups and heap allocations per second
// on the module's workers while the detector is silent, and the memory the connection holds. It
// runs first of all the benchmarks: the memory figure is what the process's resident set grew by,
// which memory freed by earlier benchmarks, reused, would hide.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "ModuleReceiver.h"
#include "PacketFraming.h"
#include "ProcTasks.h"
#include "ThreadCost.h"
#include "Waiting.h"

namespace bench {
namespace {

// The link monitor probes the device once the link has been quiet for half a second.
constexpr auto kQuietAfter = std::chrono::milliseconds(600);
constexpr auto kWindow = std::chrono::seconds(3);

// Open, one packet so that the workers show themselves, then silence: the window opens once the
// link has been quiet long enough for the link monitor's probes, as an idle connection's is. rss_kib_idle_connection:
// what the process's resident memory grew by from before the connection was made to the window.
void BM_CostIdle(benchmark::State& state)
{
    const PacketStream& stream = SharedStream();  // made before the memory is measured
    const uint64_t residentBefore = ResidentKib();
    ModuleReceiver module;
    if (!module.IsOpen()) {
        state.SkipWithError("the connection did not open");
        return;
    }
    module.Detector().Push(stream.bytes.data(), PacketLength(stream.bytes.data()));
    if (!WaitUntil([&] { return module.DeliveredBytes() > 0 && module.MonitorTid() != 0; })) {
        state.SkipWithError("the packet did not arrive");
        return;
    }
    std::this_thread::sleep_for(kQuietAfter);

    const StreamThreads threads{CurrentTid(), 0, module.ReceiveTid(), module.ConsumerTid(), module.MonitorTid()};
    const uint64_t resident = ResidentKib();
    const CostSample before(threads, module.LogBytes());
    SleepThrough(state, kWindow);
    const CostSample after(threads, module.LogBytes());
    for (const auto& [name, value] : after.Since(before)) state.counters[name] = value;
    state.counters["rss_kib_idle_connection"] = static_cast<double>(resident) - static_cast<double>(residentBefore);
}
BENCHMARK(BM_CostIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
