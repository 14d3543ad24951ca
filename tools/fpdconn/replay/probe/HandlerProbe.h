#pragma once
// Stands between the module and a handler and watches what the handler does: what it was offered
// and took, the bytes the module dropped one by one where the handler found no packet (and the
// resyncs: runs of such drops ended by a packet), the offers of a packet not yet complete, how long
// each callback took and when the link was lost and back. The running totals can be read from any
// thread; the histograms once the connection is closed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "IFpdPacketHandler.h"
#include "replay/histogram/LatencyHistogram.h"

namespace fpdconn {

class HandlerProbe final : public IFpdPacketHandler {
public:
    using Clock = std::chrono::steady_clock;

    struct Totals {
        uint64_t packets = 0;
        uint64_t bytes = 0;    // in packets delivered
        uint64_t dropped = 0;  // bytes dropped where no packet began
        uint64_t resyncs = 0;
        uint64_t incompleteOffers = 0;
        std::chrono::nanoseconds busy{0};  // in ParsePacket and OnPacketReceived
    };

    // A spell of the link being lost, in seconds since the probe's start; `back` < 0 while lost.
    struct Loss {
        double lost;
        double back;
    };

    // `inner` is borrowed; `onState`, if set, hears each state change first, on the link monitor's
    // thread.
    explicit HandlerProbe(IFpdPacketHandler& inner, std::function<void(int32_t state)> onState = {});

    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override;
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override;
    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override;

    Totals Read() const;
    // The longest ParsePacket and OnPacketReceived since the previous call (0 with none), for a
    // timeline.
    struct Longest {
        std::chrono::nanoseconds parse;
        std::chrono::nanoseconds receive;
    };
    Longest TakeLongest();
    std::vector<Loss> Losses() const;
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

    // Once the connection is closed.
    const LatencyHistogram& ParseTimes() const { return parseTimes; }
    const LatencyHistogram& ReceiveTimes() const { return receiveTimes; }

private:
    void Count(std::atomic<uint64_t>& counter, uint64_t n) { counter.fetch_add(n, std::memory_order_relaxed); }
    void Took(LatencyHistogram& histogram, std::atomic<int64_t>& longest, Clock::duration took);

    IFpdPacketHandler& inner;
    const std::function<void(int32_t)> onState;
    const Clock::time_point start = Clock::now();
    // The dispatch thread's.
    LatencyHistogram parseTimes;
    LatencyHistogram receiveTimes;
    bool dropping = false;  // the last offer was refused
    // Relaxed: counters for display, each read on its own.
    std::atomic<uint64_t> packets{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> resyncs{0};
    std::atomic<uint64_t> incompleteOffers{0};
    std::atomic<int64_t> busyNanos{0};
    std::atomic<int64_t> longestParseNanos{0};
    std::atomic<int64_t> longestReceiveNanos{0};
    mutable std::mutex lossLock;  // the link monitor's thread writes, the command's reads
    std::vector<Loss> losses;
};

}  // namespace fpdconn
