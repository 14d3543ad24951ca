// Delivery latency at the chip's rate (LatencyRun), without and with host stalls.
//
// Arguments: the packet size; a stall in ms; and the time from one stall's start to the next, in
// ms (0: one stall, at the start).

#include <benchmark/benchmark.h>

#include <chrono>

#include "Baselines.h"
#include "LatencyRun.h"

namespace bench {
namespace {

constexpr std::chrono::seconds kPacing{3};

void BM_Latency(benchmark::State& state)
{
    const LatencySchedule schedule{static_cast<uint32_t>(state.range(0)), std::chrono::milliseconds(state.range(1)),
                                   std::chrono::milliseconds(state.range(2)), kPacing};
    // Before this run, which it would disturb.
    const double noStallP50 = schedule.stall.count() > 0 ? NoStallP50(schedule.packet) : 0;
    LatencyRun run;
    for (auto _ : state) {
        run = MeasureLatency(schedule);
        state.SetIterationTime(run.pushingMs / 1e3);
    }
    if (!run.error.empty()) {
        state.SkipWithError(run.error.c_str());
        return;
    }
    const double p50 = run.Percentile(0.5);
    state.counters["packets"] = static_cast<double>(run.latency.size());
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = run.Percentile(0.99);
    state.counters["max_ms"] = run.Percentile(1);
    if (schedule.stall.count() == 0) {
        RecordNoStallP50(schedule.packet, p50);
    } else {
        state.counters["recover_ms"] = run.RecoveryMs(2 * noStallP50);
    }
}
BENCHMARK(BM_Latency)
    ->ArgNames({"packet", "stall_ms", "every_ms"})
    ->Args({4 << 10, 0, 0})
    ->Args({64 << 10, 0, 0})
    ->Args({64 << 10, 20, 0})
    ->Args({64 << 10, 20, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
