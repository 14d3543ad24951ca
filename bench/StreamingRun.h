#pragma once
// The streaming benchmarks' run: the shared packet stream from the simulated detector, at a rate,
// into a receiver (the module, or the floor loop), watched over one window of wall time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "ThreadCost.h"
#include "d2xx/sim/SimBus.h"

namespace bench {

// What the stream flows into, opened on a fresh bus by its constructor.
class StreamReceiver {
public:
    virtual ~StreamReceiver() = default;
    virtual bool IsOpen() const = 0;
    virtual d2xx::sim::SimDevice& Detector() = 0;
    // Bytes that reached the end of the path, checked; and whether any failed the check.
    virtual uint64_t DeliveredBytes() const = 0;
    virtual bool Corrupted() const = 0;
    // The thread that polls the bus, the one that consumes what it hands over, and the link
    // monitor; 0 until each has shown itself (the floor loop has no monitor).
    virtual int ReceiveTid() const = 0;
    virtual int ConsumerTid() const = 0;
    virtual int MonitorTid() const = 0;
    virtual std::uintmax_t LogBytes() const = 0;
};

struct WindowRun {
    std::string error;  // empty when the run went through
    Counters costs;     // CostSample::Since over the window
    uint64_t bytes = 0;
    double seconds = 0;
};

// Streams at `bytesPerSecond` (0: as fast as the host reads) into `receiver`, going on with the
// stream where an earlier run left off; once `warmUpBytes` more have been delivered, calls
// `window` (which passes the window's wall time) between two cost samples, and stops the source.
WindowRun RunWindow(StreamReceiver& receiver, double bytesPerSecond, uint64_t warmUpBytes,
                    const std::function<void()>& window);

// RunWindow over the benchmark's one iteration of `window`, a sleep; adds the cost counters and
// the bytes processed, or skips the benchmark with the error.
WindowRun StreamThroughWindow(benchmark::State& state, StreamReceiver& receiver, double bytesPerSecond,
                              uint64_t warmUpBytes, std::chrono::milliseconds window);

}  // namespace bench
