#pragma once
// The receive worker's calls into the D2XX layer, which the linker routes through BusCallHooks.cpp
// (--wrap): the worker is the only caller of FT_GetQueueStatus and FT_Read, so they name its
// thread, and what the simulated bus allocates inside them is counted apart (BusCall).

#include <cstdint>

namespace bench {

// The kernel thread id of the latest caller of those functions: the current connection's receive
// worker once it has polled; 0 before any call.
int ReceiveWorkerTid();

// FT_Read calls so far and the bytes they returned, to tell how the worker's passes are sized.
struct ReadTally {
    uint64_t calls = 0;
    uint64_t bytes = 0;
};
ReadTally ReadsSoFar();

}  // namespace bench
