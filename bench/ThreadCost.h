#pragma once
// What a streaming connection costs over a window of time: CPU time of the process and of the
// threads that take part, the heap allocations on the module's workers and the growth of its log,
// reported as per-second counters of a benchmark.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "AllocationCounter.h"
#include "BusCallHooks.h"

namespace bench {

// Kernel thread ids; 0 for one that takes no part.
struct StreamThreads {
    int bench = 0;     // the benchmark's own (sleeping or pacing)
    int source = 0;    // the simulated detector's
    int receive = 0;   // the module's receive worker
    int dispatch = 0;  // the module's dispatch worker
};

class CostSample {
public:
    // `logBytes`: the size of the connection's log file now.
    CostSample(const StreamThreads& threads, std::uintmax_t logBytes);

    // Adds to `state`, per second of the window from `start` to this sample: cpu_ms_* (CPU
    // milliseconds; process, receive, dispatch, source) and alloc_* (allocations: receive outside
    // the bus, receive inside its D2XX calls, dispatch, and every other thread but the bench's and
    // the source's, which are the link monitor and whatever else the module or its platform runs)
    // and log_bytes (what the log file grew by); read_kib, the average FT_Read's size, where the
    // receive worker read at all.
    void Report(benchmark::State& state, const CostSample& start) const;
    double SecondsSince(const CostSample& start) const;

private:
    StreamThreads threads;
    std::chrono::steady_clock::time_point time;
    double processCpu;
    double receiveCpu, dispatchCpu, sourceCpu;
    AllocationCount all, bench, source, receive, dispatch;
    std::uintmax_t logBytes;
    ReadTally reads;
};

}  // namespace bench
