// Delivery latency at the chip's rate (LatencyRun), without and with host stalls, and with a
// handler that spends a share of its time per packet: how much of that budget a kit's handler may
// use for a stall's backlog still to be worked off soon after.
//
// Arguments: the packet size; a stall in ms; the time from one stall's start to the next, in ms
// (0: one stall, at the start); and the handler's share of the time between two packets, in
// percent.

#include <benchmark/benchmark.h>

#include <chrono>

#include "LatencyRun.h"

namespace bench {
namespace {

constexpr std::chrono::seconds kPacing{3};

void BM_Latency(benchmark::State& state)
{
    const LatencySchedule schedule{static_cast<uint32_t>(state.range(0)), std::chrono::milliseconds(state.range(1)),
                                   std::chrono::milliseconds(state.range(2)), kPacing,
                                   static_cast<double>(state.range(3)) / 100};
    LatencyRun run;
    for (auto _ : state) {
        run = MeasureLatency(schedule);
        state.SetIterationTime(run.pushingMs / 1e3);
    }
    if (!run.error.empty()) {
        state.SkipWithError(run.error.c_str());
        return;
    }
    state.counters["packets"] = static_cast<double>(run.latency.size());
    state.counters["p50_ms"] = run.Percentile(0.5);
    state.counters["p99_ms"] = run.Percentile(0.99);
    state.counters["max_ms"] = run.Percentile(1);
    if (schedule.stall.count() > 0) state.counters["recover_ms"] = run.RecoveryMs();
}
BENCHMARK(BM_Latency)
    ->ArgNames({"packet", "stall_ms", "every_ms", "handler_pct"})
    ->Args({4 << 10, 0, 0, 0})
    ->Args({64 << 10, 0, 0, 0})
    ->Args({64 << 10, 20, 0, 0})
    ->Args({64 << 10, 20, 1000, 0})
    ->Args({64 << 10, 20, 0, 50})
    ->Args({64 << 10, 20, 0, 70})
    ->Args({64 << 10, 20, 0, 90})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
