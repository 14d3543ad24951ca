#pragma once
// The simulated bus as the benchmarks use it: made the D2XX backend, with the journal off, which
// the benchmarks never read and which would cost every call, and as many detectors as the
// benchmark's receivers need, each with a serial number of its own.

#include <string>

#include "d2xx/sim/SimBus.h"

namespace bench {

struct BenchDetector {
    std::string serial;
    d2xx::sim::SimDevice device;
};

// The first detector attached finds the bus reset; once the last is detached the bus is reset
// again, with the journal on, as the tests expect it. Called on the benchmark's thread only.
BenchDetector AttachDetector();
void DetachDetector(const d2xx::sim::SimDevice& device);

}  // namespace bench
