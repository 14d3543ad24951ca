#include "Baselines.h"

#include <chrono>
#include <map>
#include <thread>

#include "Channels.h"
#include "Chip.h"
#include "CopyLoop.h"
#include "FloorLoop.h"
#include "LatencyRun.h"
#include "Pipe.h"
#include "StreamingRun.h"

namespace bench {
namespace {

constexpr auto kMeasureFor = std::chrono::milliseconds(300);

// `move` moves some bytes and returns how many; it is called until kMeasureFor has passed.
template <class Move>
double MeasureRate(Move move)
{
    const auto start = std::chrono::steady_clock::now();
    double bytes = 0;
    std::chrono::duration<double> elapsed{};
    while (elapsed < kMeasureFor) {
        bytes += static_cast<double>(move());
        elapsed = std::chrono::steady_clock::now() - start;
    }
    return bytes / elapsed.count();
}

// The benchmarks run on one thread, so the records need no lock.
double memcpyRate = 0;
std::map<uint32_t, double> spscRates;
double floorOwnCpu = 0;
std::map<uint32_t, double> noStallP50s;

// Long enough for the cost and the latency figures to settle, on a quiet machine.
constexpr auto kShortRun = std::chrono::seconds(1);

}  // namespace

double MemcpyRate()
{
    if (memcpyRate == 0) {
        CopyLoop loop;
        memcpyRate = MeasureRate([&loop] { return loop.Copy(CopyLoop::kBuffer / 2); });
    }
    return memcpyRate;
}

void RecordMemcpyRate(double bytesPerSecond) { memcpyRate = bytesPerSecond; }

double SpscRate(uint32_t packet)
{
    double& rate = spscRates[packet];
    if (rate == 0) {
        Pipe<SpscChannel> pipe(packet);
        uint64_t sum = 0;
        rate = MeasureRate([&] { return pipe.Take(Ring::kCapacity, sum); });
        benchmark::DoNotOptimize(sum);
    }
    return rate;
}

void RecordSpscRate(uint32_t packet, double bytesPerSecond) { spscRates[packet] = bytesPerSecond; }

double FloorOwnCpu()
{
    if (floorOwnCpu == 0) {
        FloorLoop floor(SharedStream());
        const WindowRun run = RunWindow(floor, kChipRate, 0, [] { std::this_thread::sleep_for(kShortRun); });
        if (run.error.empty()) floorOwnCpu = run.costs.at("cpu_ms_own");
    }
    return floorOwnCpu;
}

void RecordFloorOwnCpu(double msPerSecond) { floorOwnCpu = msPerSecond; }

double NoStallP50(uint32_t packet)
{
    double& p50 = noStallP50s[packet];
    if (p50 == 0) {
        const LatencyRun run = MeasureLatency({packet, {}, {}, kShortRun});
        if (run.error.empty()) p50 = run.Percentile(0.5);
    }
    return p50;
}

void RecordNoStallP50(uint32_t packet, double ms) { noStallP50s[packet] = ms; }

}  // namespace bench
