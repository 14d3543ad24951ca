#pragma once
// What each thread of the process did, counted by the thread itself: its heap allocations (the
// bench binary interposes the C allocator, AllocationCounter.cpp), those made inside a call into
// the simulated bus apart, and the wall time it spent inside calls into the bus and into the
// packet handler.
//
// Wall time stands for CPU time there: the calls measured do not block on the way (the module
// and the floor loop read only what the driver holds, the handlers never wait), so they differ
// only where the thread was preempted. A thread's CPU clock would cost half a microsecond a
// reading here, more than many of the calls it measures.

#include <chrono>
#include <cstdint>

namespace bench {

struct ThreadTally {
    uint64_t allocations = 0;     // outside any call into the bus
    uint64_t busAllocations = 0;  // while inside one
    double busSeconds = 0;
    double handlerSeconds = 0;
};

ThreadTally operator-(const ThreadTally& a, const ThreadTally& b);

// The tallies of every thread that had the kernel thread id `tid`, ended ones included; none for
// tid 0.
ThreadTally TallyOf(int tid);
// The tallies of all threads.
ThreadTally TallyOfAll();

// The calling thread's kernel thread id.
int CurrentTid();

// Marks the calling thread as inside a call into the bus or into the handler while it lives.
class InCall {
public:
    enum Kind { kBus, kHandler };
    explicit InCall(Kind kind);
    ~InCall();
    InCall(const InCall&) = delete;
    InCall& operator=(const InCall&) = delete;

private:
    const Kind kind;
    const std::chrono::steady_clock::time_point start;
};

// For the interposed allocator: counts one allocation of the calling thread. Allocates nothing.
void CountAllocation();

}  // namespace bench
