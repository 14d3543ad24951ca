#pragma once
// The simulated bus as the benchmarks use it: reset, made the D2XX backend, with one detector
// attached and the journal off, which the benchmarks never read and which would cost every call.

#include "d2xx/sim/SimBus.h"

namespace bench {

constexpr const char* kDetectorSerial = "FT9BENCH";

d2xx::sim::SimDevice FreshBusWithDetector();
// Detaches the detector and turns the journal on again, as the tests expect the bus.
void ResetBus();

}  // namespace bench
