// What a streaming connection costs the host: CPU time, wake-ups and heap allocations per second
// on the module's workers while the detector streams at the chip's rate, beside the floor loop's,
// the least a receive path of its shape costs. (Idle: IdleBench.cpp.)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "Channels.h"
#include "Chip.h"
#include "FloorLoop.h"
#include "ModuleReceiver.h"
#include "StreamingRun.h"

namespace bench {
namespace {

constexpr int kRounds = 5;
constexpr auto kRoundWindow = std::chrono::milliseconds(1500);
// Before the module's first window, a lap of its ring, whose pages are faulted in meanwhile; before
// every other window a few blocks, for the stream to settle after its start.
constexpr uint64_t kFirstWarmUp = Ring::kCapacity + (1u << 20);
constexpr uint64_t kSettle = 4 * kSourceBlock;

// Windows summed: their per-second counters weighted by their length.
struct Windows {
    Counters weighted;
    uint64_t bytes = 0;
    double seconds = 0;

    void Add(const WindowRun& run)
    {
        for (const auto& [name, value] : run.costs) weighted[name] += value * run.seconds;
        bytes += run.bytes;
        seconds += run.seconds;
    }
    Counters PerSecond() const
    {
        Counters counters;
        for (const auto& [name, value] : weighted) counters[name] = value / seconds;
        AddWakesPerBlock(counters, bytes, seconds);
        return counters;
    }
};

// The module and the floor loop open on one bus for the whole run, streaming in turn at the chip's
// rate: each round runs both over windows of the same length, in alternating order, so that each
// ratio compares two neighbouring moments of the machine. The counters are the module's over all
// its windows, the floor loop's under floor_; x_floor is the median of the rounds' ratios of
// cpu_ms_own, with their least and greatest.
void BM_CostStreaming(benchmark::State& state)
{
    FloorLoop floor(SharedStream());
    ModuleReceiver module;
    Windows moduleWindows, floorWindows;
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            WindowRun moduleRun, floorRun;
            for (const bool moduleTurn : {round % 2 == 0, round % 2 != 0}) {
                StreamReceiver& receiver = moduleTurn ? static_cast<StreamReceiver&>(module) : floor;
                const uint64_t warmUp = moduleTurn && round == 0 ? kFirstWarmUp : kSettle;
                WindowRun run =
                    RunWindow(receiver, kChipRate, warmUp, [] { std::this_thread::sleep_for(kRoundWindow); });
                if (!run.error.empty()) {
                    state.SkipWithError(run.error.c_str());
                    return;
                }
                (moduleTurn ? moduleRun : floorRun) = std::move(run);
            }
            ratios.push_back(moduleRun.costs.at("cpu_ms_own") / floorRun.costs.at("cpu_ms_own"));
            moduleWindows.Add(moduleRun);
            floorWindows.Add(floorRun);
        }
        state.SetIterationTime(moduleWindows.seconds + floorWindows.seconds);
    }
    for (const auto& [name, value] : moduleWindows.PerSecond()) state.counters[name] = value;
    const Counters floorCounters = floorWindows.PerSecond();
    for (const char* name : {"cpu_ms_own", "cpu_ms_receive", "cpu_ms_dispatch", "cpu_ms_bus", "cpu_ms_handler",
                             "wakes_per_block_receive", "wakes_per_block_dispatch",
                             "wakes_per_block_source"})
        state.counters[std::string("floor_") + name] = floorCounters.at(name);
    std::sort(ratios.begin(), ratios.end());
    state.counters["x_floor"] = ratios[ratios.size() / 2];
    state.counters["x_floor_min"] = ratios.front();
    state.counters["x_floor_max"] = ratios.back();
    state.SetBytesProcessed(static_cast<int64_t>(moduleWindows.bytes));
}
BENCHMARK(BM_CostStreaming)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
