#pragma once
// Delivery latency at the chip's rate: the calling thread plays the detector, pushing one packet
// at a time on the 40 Mbytes/s schedule into a fresh connection, and notes when each push began
// (the packet cannot reach the handler before); the handler notes when the packet reached it, and
// may then spend a share of the time between two packets on it.
//
// A host stall (SimBus::StallHost: every FT_Read that begins in it waits for its end) leaves the
// packets pushed meanwhile in the driver's queue: the receive side has a backlog to work off.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct LatencySchedule {
    uint32_t packet = 0;                // bytes
    std::chrono::milliseconds stall{};  // 0: none
    std::chrono::milliseconds every{};  // from one stall's start to the next; 0: one, at the start
    std::chrono::milliseconds pacing{};
    double handlerShare = 0;  // of the time between two packets, spent by the handler on each
};

struct LatencyRun {
    std::string error;  // empty when every packet arrived intact
    // Per packet, in milliseconds: when it was pushed and when it arrived, from the run's start,
    // and from its push to its delivery.
    std::vector<double> pushed, arrived, latency;
    struct Stall {
        double start, end;  // from the run's start
    };
    std::vector<Stall> stalls;  // as they ran
    double pushingMs = 0;           // the pacing's length, as it ran

    // Over all packets; q from 0 to 1.
    double Percentile(double q) const;
    // After each stall, the time from its end until the backlog is worked off: until a packet
    // arrives before the next one was pushed, so that none waited behind it. The longest of these;
    // where the backlog lasts until the next stall or the end, the time to that (a lower bound).
    double RecoveryMs() const;
};

LatencyRun MeasureLatency(const LatencySchedule& schedule);

}  // namespace bench
