#pragma once
// Stands between the module and a handler and watches what the handler does: what it was offered
// and took, the bytes the module dropped one by one where the handler found no packet (and the
// resyncs: runs of such drops ended by a packet), the offers of a packet not yet complete, the
// claims of packets longer than the module delivers whole, how long each callback took and when
// the link was lost and back. The running totals can be read from any thread; the histograms and
// the packet log once the connection is closed.
//
// The dispatcher's time is what the module pays for the handler: each callback, and the module's
// own work from the end of one callback to the start of the next in the same pass. A pass ends at
// an offer of a packet not yet whole, and where fewer bytes are left than the module offers; a
// gap of kSamePass or more is taken for the dispatcher waiting for bytes.
//
// The probe also follows the ring's read position through the offers' addresses: the module offers
// the unread bytes in place, at consecutive positions of its 16 MiB ring, so an offer that does not
// start where the last one's consumed bytes end shows that the module threw away the difference
// (on a reconnect, or a Clear). That way it knows each offer's position in what the host read.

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

    // The module's receive ring, whose positions the offers follow.
    static constexpr uint64_t kRingBytes = 16u << 20;
    static constexpr std::chrono::microseconds kSamePass{10};

    struct Totals {
        uint64_t packets = 0;
        uint64_t bytes = 0;    // in packets delivered
        uint64_t dropped = 0;  // bytes dropped where no packet began, and one for each oversized claim
        uint64_t droppedAfterLoss = 0;  // of them, from a loss's notice to the first packet after the reconnect
        uint64_t resyncs = 0;
        uint64_t incompleteOffers = 0;
        uint64_t oversized = 0;  // claims of a complete packet longer than FPD_MAX_PACKET_LENGTH
        uint64_t discarded = 0;  // unread bytes the module threw away, seen from the offers
        uint64_t waiting = 0;    // offered last as a packet not yet whole (0: the last offer was not)
        std::chrono::nanoseconds busy{0};      // in ParsePacket and OnPacketReceived
        std::chrono::nanoseconds dispatch{0};  // the dispatcher's, for every offer
        std::chrono::nanoseconds rejecting{0};  // the dispatcher's, for the offers refused
    };

    // A spell of the link being lost, in seconds since the probe's start; `back` < 0 while lost.
    struct Loss {
        double lost;
        double back;
    };

    // One packet claimed complete.
    struct Packet {
        uint64_t hostOffset;  // of its first byte, in the bytes the host read from the driver
        uint32_t length;      // claimed
        double seconds;       // since the probe's start, when ParsePacket found it
        bool delivered;       // false: oversized, one byte dropped instead
    };

    // `inner` is borrowed; `onState`, if set, hears each state change first, on the link monitor's
    // thread.
    explicit HandlerProbe(IFpdPacketHandler& inner, std::function<void(int32_t state)> onState = {});

    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override;
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override;
    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override;

    // Before the connection opens: keep a log of every packet claimed.
    void LogPackets() { logging = true; }

    Totals Read() const;
    // The longest ParsePacket and OnPacketReceived since the previous call (0 with none), for a
    // timeline.
    struct Longest {
        std::chrono::nanoseconds parse;
        std::chrono::nanoseconds receive;
    };
    Longest TakeLongest();
    std::vector<Loss> Losses() const;
    Clock::time_point Start() const { return start; }
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

    // Once the connection is closed.
    const LatencyHistogram& CompleteParses() const { return parseComplete; }
    const LatencyHistogram& IncompleteParses() const { return parseIncomplete; }
    const LatencyHistogram& RejectedParses() const { return parseRejected; }
    const LatencyHistogram& ReceiveTimes() const { return receiveTimes; }
    const std::vector<Packet>& Packets() const { return packetLog; }

private:
    void Count(std::atomic<uint64_t>& counter, uint64_t n) { counter.fetch_add(n, std::memory_order_relaxed); }
    void AddNanos(std::atomic<int64_t>& counter, Clock::duration took);
    // Accounts for the call from `begun` to now in `histogram` and `longest`, and the module's work
    // before it.
    void Took(LatencyHistogram& histogram, std::atomic<int64_t>& longest, Clock::time_point begun, bool rejected,
              bool endsPass = false);
    void Follow(const uint8_t* data);
    // ParsePacket found no packet at the offer, or threw: the module drops one byte.
    void Rejected(Clock::time_point begun);

    IFpdPacketHandler& inner;
    const std::function<void(int32_t)> onState;
    const Clock::time_point start = Clock::now();
    // The dispatch thread's.
    LatencyHistogram parseComplete;
    LatencyHistogram parseIncomplete;
    LatencyHistogram parseRejected;
    LatencyHistogram receiveTimes;
    bool dropping = false;  // the last offer was refused
    bool logging = false;   // set before the dispatch thread starts
    std::vector<Packet> packetLog;
    const uint8_t* lastOffer = nullptr;
    uint64_t toConsume = 0;   // what the module consumes after the last offer
    uint64_t position = 0;    // of the last offer, in the bytes the host read
    Clock::time_point lastEnd;  // of the previous callback
    bool lastRejected = false;
    bool lastEndedPass = false;  // the previous callback was an offer of a packet not yet whole
    // Relaxed: counters for display, each read on its own.
    std::atomic<uint64_t> packets{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> droppedAfterLoss{0};
    // From a loss's notice, and once the reconnect is reported, until the next packet: the drops of
    // the stream's cut end. Release and acquire: the dispatch thread sees the notice before the
    // reconnect.
    std::atomic<bool> afterLoss{false};
    std::atomic<bool> reconnected{false};
    std::atomic<uint64_t> resyncs{0};
    std::atomic<uint64_t> incompleteOffers{0};
    std::atomic<uint64_t> oversized{0};
    std::atomic<uint64_t> discarded{0};
    std::atomic<uint64_t> waiting{0};
    std::atomic<int64_t> busyNanos{0};
    std::atomic<int64_t> dispatchNanos{0};
    std::atomic<int64_t> rejectingNanos{0};
    std::atomic<int64_t> longestParseNanos{0};
    std::atomic<int64_t> longestReceiveNanos{0};
    mutable std::mutex lossLock;  // the link monitor's thread writes, the command's reads
    std::vector<Loss> losses;
};

}  // namespace fpdconn
