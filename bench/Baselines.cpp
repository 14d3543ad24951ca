#include "Baselines.h"

#include <chrono>
#include <map>

#include "Channels.h"
#include "CopyLoop.h"
#include "Pipe.h"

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

}  // namespace bench
