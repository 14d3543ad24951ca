#pragma once
// The figures the others are divided by, from this run: what the baseline benchmarks recorded
// when they ran, else measured here on first use by a short run of the same loop. So a filtered
// run still gives ratios from one machine, one moment.

#include <cstdint>

namespace bench {

// Single-core memcpy (CopyLoop), bytes per second.
double MemcpyRate();
void RecordMemcpyRate(double bytesPerSecond);

// Boost's SPSC queue in a Pipe taking packets of `packet` bytes, bytes per second.
double SpscRate(uint32_t packet);
void RecordSpscRate(uint32_t packet, double bytesPerSecond);

}  // namespace bench
