#pragma once
// The fill of the module's receive ring, estimated from outside the module, which does not show
// it: the bytes the simulated detector queued, less those still in the driver's queue, those the
// dispatcher consumed (delivered or dropped, as the probe saw) and those lost to an unplug. Each
// figure is read on its own, so an estimate may be off by what moved between the reads (at 40
// Mbytes/s a few kilobytes), and it counts with the ring the bytes the receive worker has read and
// holds while it waits for room (up to 64 KiB), so a full ring reads a little over 16 MiB. From the
// unplug to the reconnect there is no estimate: the module empties the driver's queue on reopening,
// and those bytes would count as the ring's until it reports the reconnect.
// Thread-safe: the reconnect arrives on the link monitor's thread.

#include <cstdint>
#include <mutex>
#include <optional>

#include "replay/probe/HandlerProbe.h"
#include "d2xx/sim/SimBus.h"

namespace fpdconn {

class RingFill {
public:
    // Both borrowed.
    RingFill(const d2xx::sim::SimDevice& device, const HandlerProbe& probe) : device(device), probe(probe) {}

    // The estimate now, remembered if it is the highest; 0 from an unplug to the reconnect.
    uint64_t Now();
    // The same, but none from an unplug to the reconnect.
    std::optional<uint64_t> Estimate();
    uint64_t Highest() const;
    // Just before the detector is unplugged.
    void Unplugging();
    // On the reconnect: the module has just dropped what its ring held.
    void Emptied();

private:
    int64_t Unaccounted() const;  // requires lock

    const d2xx::sim::SimDevice& device;
    const HandlerProbe& probe;
    mutable std::mutex lock;
    int64_t lost = 0;
    bool unplugged = false;  // from Unplugging to Emptied
    uint64_t highest = 0;
};

}  // namespace fpdconn
