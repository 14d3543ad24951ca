#pragma once
// The simulated FT232H detector of `demo` and `list --sim`, attached to the simulated bus for the
// object's life. The caller has made the simulated bus the active backend.

#include "d2xx/sim/SimBus.h"

namespace fpdconn {

class SimDetector {
public:
    static constexpr const char* kSerial = "FPDSIM0001";

    SimDetector();
    ~SimDetector();  // detaches it, which also stops its source
    SimDetector(const SimDetector&) = delete;
    SimDetector& operator=(const SimDetector&) = delete;

    d2xx::sim::SimDevice& Device() { return device; }

private:
    d2xx::sim::SimDevice device;
};

}  // namespace fpdconn
