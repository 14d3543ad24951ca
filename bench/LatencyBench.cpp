// Delivery latency at the chip's rate: this thread plays the detector, pushing one packet at a
// time on the 40 Mbytes/s schedule, and notes when each push returned (the packet's last byte is
// then in the driver's queue); the handler notes when the packet reached it. The design bounds the
// gap by the dispatcher's 2 ms sleep plus the receive worker's 10 ms event wait.
//
// Arguments: the packet size, and a stall in ms: the schedule starts that long before the run, as
// after a host that stalled, so the packets of the stall are pushed at once and the receive side
// has a backlog to work off.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "Chip.h"
#include "CountingHandler.h"
#include "PacketFraming.h"
#include "SimConnection.h"
#include "Waiting.h"

namespace bench {
namespace {

using Clock = CountingHandler::Clock;
constexpr std::chrono::seconds kPacing{3};

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_Latency(benchmark::State& state)
{
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    const std::chrono::milliseconds stall(state.range(1));
    const uint32_t count = static_cast<uint32_t>(kChipRate * kPacing.count() / size);
    std::vector<Clock::time_point> pushed(count);
    std::vector<Clock::time_point> arrived(count);
    CountingHandler handler(count);
    handler.NoteArrivals(arrived);
    SimConnection link(handler);
    if (link.OpenStatus() != CONN_OK) {
        state.SkipWithError("the connection did not open");
        return;
    }
    std::vector<uint8_t> packet(size);
    for (uint32_t i = kHeader; i < size - kSeal; ++i) packet[i] = static_cast<uint8_t>(i);

    for (auto _ : state) {
        const auto start = Clock::now() - stall;
        for (uint32_t n = 0; n < count; ++n) {
            const std::chrono::duration<double> due(static_cast<double>(n) * size / kChipRate);
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(due));
            StartPacket(packet.data(), n, size);
            Seal(packet.data(), size);
            link.Detector().Push(packet.data(), size);
            pushed[n] = Clock::now();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start - stall).count());
    }
    if (!WaitUntil([&] { return handler.packets.load() >= count; }) || handler.bad.load() != 0) {
        state.SkipWithError("packets were lost or corrupted");
        return;
    }

    std::vector<Clock::duration> latency(count);
    for (uint32_t n = 0; n < count; ++n) latency[n] = arrived[n] - pushed[n];
    std::sort(latency.begin(), latency.end());
    state.counters["packets"] = count;
    state.counters["p50_ms"] = Milliseconds(latency[count / 2]);
    state.counters["p99_ms"] = Milliseconds(latency[count * 99 / 100]);
    state.counters["max_ms"] = Milliseconds(latency.back());
}
BENCHMARK(BM_Latency)
    ->ArgNames({"packet", "stall_ms"})
    ->Args({4 << 10, 0})
    ->Args({64 << 10, 0})
    ->Args({64 << 10, 20})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
