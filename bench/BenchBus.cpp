#include "BenchBus.h"

namespace bench {

d2xx::sim::SimDevice FreshBusWithDetector()
{
    d2xx::sim::SimBus& bus = d2xx::sim::SimBus::Instance();
    bus.Reset();
    bus.Activate();
    bus.SetJournaling(false);
    d2xx::sim::DeviceDesc desc;
    desc.serialNumber = kDetectorSerial;
    return bus.Attach(desc);
}

void ResetBus() { d2xx::sim::SimBus::Instance().Reset(); }

}  // namespace bench
