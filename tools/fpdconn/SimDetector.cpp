/*
 * Ties a simulated device's place on the bus to the object's life: the constructor attaches it
 * under kSerial, the destructor detaches it.
 */
#include "SimDetector.h"

namespace fpdconn {

namespace {

d2xx::sim::SimDevice Attach()
{
    d2xx::sim::DeviceDesc desc;
    desc.serialNumber = SimDetector::kSerial;
    return d2xx::sim::SimBus::Instance().Attach(desc);
}

}  // namespace

SimDetector::SimDetector() : device(Attach()) {}

SimDetector::~SimDetector() { d2xx::sim::SimBus::Instance().Detach(device); }

}  // namespace fpdconn
