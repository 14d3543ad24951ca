/*
 * Shares one simulated bus among detectors by counting them: the first attach resets and activates
 * it, the last detach resets it.
 */
#include "BenchBus.h"

namespace bench {
namespace {

// The benchmark's thread's alone (BenchBus.h).
int attached = 0;
int serials = 0;

}  // namespace

BenchDetector AttachDetector()
{
    d2xx::sim::SimBus& bus = d2xx::sim::SimBus::Instance();
    if (attached++ == 0) {
        bus.Reset();
        bus.Activate();
        bus.SetJournaling(false);
    }
    d2xx::sim::DeviceDesc desc;
    // The counter outlives bus resets, so no serial repeats in the process.
    desc.serialNumber = "FT9B" + std::to_string(++serials);
    return {desc.serialNumber, bus.Attach(desc)};
}

void DetachDetector(const d2xx::sim::SimDevice& device)
{
    d2xx::sim::SimBus& bus = d2xx::sim::SimBus::Instance();
    bus.Detach(device);
    if (--attached == 0) bus.Reset();
}

}  // namespace bench
