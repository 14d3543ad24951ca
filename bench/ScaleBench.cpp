// N connections in one process, each to a detector of its own streaming at the chip's rate: what
// each costs as they add up, and whether the machine keeps up. Beyond some N it cannot (each
// connection's path, its simulated detector included, takes a tenth of a core or so at that rate):
// then the sources fall behind their pace, since a full driver queue holds them off, and the rate
// each connection reaches is what the machine sustained. No byte may be lost or corrupted on the
// way either way.
//
// Argument: N.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Channels.h"
#include "Chip.h"
#include "ModuleReceiver.h"
#include "PacketStream.h"
#include "ProcTasks.h"
#include "Waiting.h"

namespace bench {
namespace {

// Until each ring has been written once, its pages are being faulted in; the wait gives up where
// the machine cannot even get that far, and the window then shows it.
constexpr uint64_t kWarmUp = Ring::kCapacity;
constexpr auto kWarmUpLimit = std::chrono::seconds(10);
constexpr auto kWindow = std::chrono::seconds(2);
constexpr auto kDrainLimit = std::chrono::seconds(20);

struct Sample {
    double processCpu = 0, moduleCpu = 0, sourceCpu = 0;
    std::vector<uint64_t> delivered;
};

void BM_Scale(benchmark::State& state)
{
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const PacketStream& stream = SharedStream();
    std::vector<std::unique_ptr<ModuleReceiver>> links;
    for (std::size_t i = 0; i < count; ++i) {
        links.push_back(std::make_unique<ModuleReceiver>());
        if (!links.back()->IsOpen()) {
            state.SkipWithError("a connection did not open");
            return;
        }
    }
    std::vector<std::atomic<int>> sourceTids(count);
    for (std::size_t i = 0; i < count; ++i)
        links[i]->Detector().StartSource(kChipRate, kSourceBlock, StreamFill(stream, sourceTids[i], 0));
    WaitUntil(
        [&] {
            return std::all_of(links.begin(), links.end(), [](const auto& link) { return link->DeliveredBytes() > kWarmUp; });
        },
        kWarmUpLimit);

    const auto sample = [&] {
        Sample now;
        now.processCpu = ProcessCpuSeconds();
        for (std::size_t i = 0; i < count; ++i) {
            for (const int tid : links[i]->WorkerTids()) now.moduleCpu += TaskCpuSeconds(tid);
            now.sourceCpu += TaskCpuSeconds(sourceTids[i].load());
            now.delivered.push_back(links[i]->DeliveredBytes());
        }
        return now;
    };
    Sample before, after;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        before = sample();
        std::this_thread::sleep_for(kWindow);
        after = sample();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }

    // Every whole packet the sources queued must arrive, once they stop.
    for (auto& link : links) link->Detector().StopSource();
    const auto due = [&stream](ModuleReceiver& link) { return WholePacketBytes(stream, link.Detector().SourceBytes()); };
    WaitUntil(
        [&] {
            return std::all_of(links.begin(), links.end(), [&](const auto& link) { return link->DeliveredBytes() >= due(*link); });
        },
        kDrainLimit);
    double lost = 0, corrupt = 0, slowest = kChipRate, bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        lost += static_cast<double>(due(*links[i])) - static_cast<double>(links[i]->DeliveredBytes());
        corrupt += static_cast<double>(links[i]->CorruptPackets());
        const double delivered = static_cast<double>(after.delivered[i] - before.delivered[i]);
        bytes += delivered;
        slowest = std::min(slowest, delivered / seconds);
    }
    const double n = static_cast<double>(count);
    const auto msPerConnection = [&](double cpuSeconds) { return cpuSeconds * 1e3 / seconds / n; };
    state.counters["cpu_ms_process_per_connection"] = msPerConnection(after.processCpu - before.processCpu);
    state.counters["cpu_ms_module_per_connection"] = msPerConnection(after.moduleCpu - before.moduleCpu);
    state.counters["cpu_ms_source_per_connection"] = msPerConnection(after.sourceCpu - before.sourceCpu);
    state.counters["x_chip_per_connection"] = bytes / seconds / n / kChipRate;
    state.counters["x_chip_slowest"] = slowest / kChipRate;
    state.counters["lost_bytes"] = lost;
    state.counters["corrupt"] = corrupt;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Scale)
    ->ArgName("connections")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
