#pragma once
// What a streaming connection costs over a window of time: CPU time of the process and of the
// threads that take part, split on the workers into the time in the D2XX calls, in the handler
// and the rest, their own; the heap allocations on the workers and the growth of the log.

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
};

// Counter names and values.
using Counters = std::map<std::string, double>;

class CostSample {
public:
    // `logBytes`: the size of the connection's log file now.
    CostSample(const StreamThreads& threads, std::uintmax_t logBytes);

    // Per second of the window from `start` to this sample:
    // - cpu_ms_process, cpu_ms_receive, cpu_ms_dispatch, cpu_ms_source: CPU milliseconds of the
    //   process and of those threads;
    // - cpu_ms_bus, cpu_ms_handler: of the two workers, inside the D2XX calls and inside the
    //   handler; cpu_ms_own: the rest of their time, the module's own, and cpu_ms_own_receive,
    //   cpu_ms_own_dispatch its parts;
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
    double receiveCpu, dispatchCpu, sourceCpu;
    ThreadTally all, bench, source, receive, dispatch;
    std::uintmax_t logBytes;
    ReadTally reads;
};

}  // namespace bench
