#pragma once
// What each thread of the process did, counted by the thread itself: its heap allocations (the
// bench binary interposes the C allocator, AllocationCounter.cpp), those made inside a call into
// the simulated bus apart, its calls into the bus, and the CPU time it spent inside calls into
// the bus and into the packet handler.
//
// CPU time, from the thread's own clock around each call: the calls do block at times (on the
// simulated device's lock, or preempted), and wall time would charge that waiting to the call and
// take it off the module's own figure. A reading costs about half a microsecond here; the bus's
// calls and the handler's are tallied alike for the module and for the floor loop.

#include <cstdint>

namespace bench {

struct ThreadTally {
    uint64_t allocations = 0;     // outside any call into the bus
    uint64_t busAllocations = 0;  // while inside one
    uint64_t busCalls = 0;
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
    const uint64_t startNs;  // the thread's CPU clock
};

// For the interposed allocator: counts one allocation of the calling thread. Allocates nothing.
void CountAllocation();

}  // namespace bench
