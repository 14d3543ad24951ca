#pragma once
// Heap allocations counted per thread since the program started. The bench binary interposes the
// C allocator (malloc, calloc, realloc and the aligned forms), so operator new, which allocates
// through malloc, is counted too, from every library of the process.

#include <cstdint>

namespace bench {

struct AllocationCount {
    uint64_t own = 0;    // outside any BusCall
    uint64_t inBus = 0;  // while the thread was inside a BusCall
};

AllocationCount operator-(const AllocationCount& a, const AllocationCount& b);

// The counts of every thread that had the kernel thread id `tid`, ended ones included.
AllocationCount AllocationsOf(int tid);
// The counts of all threads.
AllocationCount AllAllocations();

// The calling thread's kernel thread id.
int CurrentTid();

// Marks the calling thread as inside a call into the simulated bus while it lives, so that what
// the bus allocates is counted apart from what its caller does.
class BusCall {
public:
    BusCall();
    ~BusCall();
    BusCall(const BusCall&) = delete;
    BusCall& operator=(const BusCall&) = delete;
};

}  // namespace bench
