#pragma once
// The simulated FT232H detector of `demo`, `stream --sim` and `list --sim`, attached to the
// simulated bus for the object's life. The caller has made the simulated bus the active backend.

#include "demo/FrameStream.h"
#include "d2xx/sim/SimBus.h"

namespace fpdconn {

class SimDetector {
public:
    static constexpr const char* kSerial = "FPDSIM0001";

    SimDetector();
    ~SimDetector();  // detaches it, which also stops its source
    SimDetector(const SimDetector&) = delete;
    SimDetector& operator=(const SimDetector&) = delete;

    // Streams sample frames of 1 to 64 KiB, numbered from 0, at `rateMBps` (10^6 bytes per second).
    void StreamFrames(double rateMBps);

    d2xx::sim::SimDevice& Device() { return device; }
    const FrameStream& Frames() const { return frames; }

private:
    // Outlives the device's source, which writes it until the detector is detached.
    FrameStream frames;
    d2xx::sim::SimDevice device;
};

}  // namespace fpdconn
