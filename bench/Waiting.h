#pragma once
// Waits of the streaming benchmarks, which watch the module's threads work from the benchmark's
// own thread.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace bench {

// Polls `condition` every millisecond until it holds or `timeout` passes; returns whether it held.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The benchmark's iterations (one, for these) as `window` of wall time in which this thread only
// sleeps; each is timed manually.
inline void SleepThrough(benchmark::State& state, std::chrono::milliseconds window)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(window);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

}  // namespace bench
