#pragma once
// What a streaming connection costs over a window of time: CPU time of the process and of the
// threads that take part, split on the workers into the time in the D2XX calls, in the handler
// and the rest, their own; the workers' wake-ups, the heap allocations on them and the growth of
// the log.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "BusCallHooks.h"
#include "ThreadTally.h"

namespace bench {

// Kernel thread ids; 0 for one that takes no part.
struct StreamThreads {
    int bench = 0;     // the benchmark's own (sleeping or pacing)
    int source = 0;    // the simulated detector's
    int receive = 0;   // the receive worker (the floor loop's reader)
    int dispatch = 0;  // the dispatch worker (the floor loop's consumer)
    int monitor = 0;   // the link monitor (the floor loop has none)
};

// Counter names and values.
using Counters = std::map<std::string, double>;

// Adds wakes_per_block_receive, wakes_per_block_dispatch and wakes_per_block_source to the
// counters of a window that delivered `bytes`: the wake-ups per 64 KiB block of the source's.
void AddWakesPerBlock(Counters& counters, uint64_t bytes, double seconds);

class CostSample {
public:
    // `logBytes`: the size of the connection's log file now.
    CostSample(const StreamThreads& threads, std::uintmax_t logBytes);

    // Per second of the window from `start` to this sample:
    // - cpu_ms_process, cpu_ms_receive, cpu_ms_dispatch, cpu_ms_monitor, cpu_ms_source: CPU
    //   milliseconds of the process and of those threads;
    // - cpu_ms_bus, cpu_ms_handler: of the two workers, inside the D2XX calls and inside the
    //   handler; cpu_ms_own: the rest of their time and the link monitor's, the module's own, and
    //   cpu_ms_own_receive, cpu_ms_own_dispatch its parts beside cpu_ms_monitor;
    // - wakes_per_s_receive, wakes_per_s_dispatch, wakes_per_s_monitor, wakes_per_s_source: how
    //   often those threads went to sleep (ProcTasks.h);
    // - alloc_receive, alloc_receive_bus: allocations on the receive worker outside and inside
    //   its D2XX calls; alloc_dispatch; alloc_other: on every other thread but the bench's and
    //   the source's (the link monitor and whatever else the module or its platform runs);
    // - log_bytes: what the log file grew by;
    // and read_kib, the average FT_Read's size, where the receive worker read at all.
    Counters Since(const CostSample& start) const;
    double SecondsSince(const CostSample& start) const;

private:
    StreamThreads threads;
    std::chrono::steady_clock::time_point time;
    double processCpu;
    double receiveCpu, dispatchCpu, monitorCpu, sourceCpu;
    uint64_t receiveWakes, dispatchWakes, monitorWakes, sourceWakes;
    ThreadTally all, bench, source, receive, dispatch;
    std::uintmax_t logBytes;
    ReadTally reads;
};

}  // namespace bench
