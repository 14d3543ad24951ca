#pragma once
// The receive side's calls into the D2XX layer, which the linker routes through BusCallHooks.cpp
// (--wrap): the module's receive worker, or the floor loop's reader, is the only caller of
// FT_GetQueueStatus and FT_Read of its connection, so the calls name its thread (ThreadTally's
// busCalls), and the CPU time in them and what the simulated bus allocates inside them are
// tallied apart.

#include <cstdint>

namespace bench {

// FT_Read calls so far and the bytes they returned, to tell how the worker's passes are sized.
struct ReadTally {
    uint64_t calls = 0;
    uint64_t bytes = 0;
};
ReadTally ReadsSoFar();

}  // namespace bench
