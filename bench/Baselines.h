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

// The floor loop's own CPU milliseconds per second (cpu_ms_own) at the chip's rate.
double FloorOwnCpu();
void RecordFloorOwnCpu(double msPerSecond);

// The median delivery latency of packets of `packet` bytes at the chip's rate, without a stall,
// in milliseconds.
double NoStallP50(uint32_t packet);
void RecordNoStallP50(uint32_t packet, double ms);

}  // namespace bench
