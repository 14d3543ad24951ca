// The receive ring against its baselines: single-core memcpy and Boost's lock-free SPSC queue,
// each moving bytes from a producer thread's 64 KiB writes to a consumer that reads every byte
// of packets of 1 KiB to 64 KiB.

#include <benchmark/benchmark.h>

#include <chrono>

#include "Baselines.h"
#include "Channels.h"
#include "CopyLoop.h"
#include "Pipe.h"

namespace bench {
namespace {

using Seconds = std::chrono::duration<double>;

void BM_Memcpy(benchmark::State& state)
{
    CopyLoop loop;
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) bytes += loop.Copy(CopyLoop::kCopy);
    const Seconds elapsed = std::chrono::steady_clock::now() - start;
    RecordMemcpyRate(static_cast<double>(bytes) / elapsed.count());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Memcpy);

// Moves a ring's capacity per iteration; returns bytes per second.
template <class Channel>
double Stream(benchmark::State& state)
{
    const uint32_t packet = static_cast<uint32_t>(state.range(0));
    Pipe<Channel> pipe(packet);
    uint64_t sum = 0;
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) bytes += pipe.Take(Ring::kCapacity, sum);
    const Seconds elapsed = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    const double rate = static_cast<double>(bytes) / elapsed.count();
    state.counters["x_memcpy"] = rate / MemcpyRate();
    return rate;
}

void BM_SpscQueue(benchmark::State& state)
{
    RecordSpscRate(static_cast<uint32_t>(state.range(0)), Stream<SpscChannel>(state));
}
BENCHMARK(BM_SpscQueue)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->UseRealTime();

void BM_RecvRing(benchmark::State& state)
{
    const double rate = Stream<RingChannel>(state);
    state.counters["x_spsc"] = rate / SpscRate(static_cast<uint32_t>(state.range(0)));
}
BENCHMARK(BM_RecvRing)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->UseRealTime();

}  // namespace
}  // namespace bench
