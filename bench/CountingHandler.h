#pragma once
// The benchmarks' packet handler: parses the framing of PacketFraming.h, checks every byte of
// every packet (seal and sequence) and counts what it received. Allocates nothing, so that what
// the dispatch thread allocates is the module's; the time in its calls is tallied apart
// (ThreadTally), as not the module's. Optionally notes each packet's arrival time, and spends some
// time on each.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "ThreadTally.h"
#include "IFpdPacketHandler.h"
#include "PacketFraming.h"

namespace bench {

class CountingHandler final : public IFpdPacketHandler {
public:
    using Clock = std::chrono::steady_clock;

    // Sequence numbers count from 0 up to `sequenceWrap` - 1 and start again.
    explicit CountingHandler(uint32_t sequenceWrap) : sequenceWrap(sequenceWrap) {}

    // Packet n's arrival goes to arrivals[n]; the vector must hold every sequence number and
    // outlive the connection.
    void NoteArrivals(std::vector<Clock::time_point>& times) { arrivals = &times; }
    // Each packet then keeps the handler busy (spinning) for this long after its arrival is noted,
    // as a kit's handler that works on it would.
    void SpendPerPacket(Clock::duration busy) { perPacket = busy; }

    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        const InCall inHandler(InCall::kHandler);
        if (dispatchTid.load(std::memory_order_relaxed) == 0) dispatchTid.store(CurrentTid(), std::memory_order_relaxed);
        if (data[0] != kSync) return false;
        const uint32_t length = PacketLength(data);
        if (length < kMinPacket || length > kMaxPacket) return false;
        *packetLength = length;
        *isComplete = length <= available;
        return true;
    }

    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t) override
    {
        const InCall inHandler(InCall::kHandler);
        const uint32_t sequence = PacketSequence(packet);
        const Clock::time_point arrival = Clock::now();
        if (arrivals != nullptr && sequence < arrivals->size()) (*arrivals)[sequence] = arrival;
        if (perPacket.count() > 0)
            while (Clock::now() - arrival < perPacket) {
            }
        if (!IsSealed(packet, length) || sequence != expected) bad.fetch_add(1, std::memory_order_relaxed);
        expected = (sequence + 1) % sequenceWrap;
        // Relaxed: readers only sample the totals.
        bytes.fetch_add(length, std::memory_order_relaxed);
        packets.fetch_add(1, std::memory_order_relaxed);
    }

    void OnConnectionStateChanged(int32_t, uint32_t) override {}

    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> packets{0};
    std::atomic<uint64_t> bad{0};     // packets with a broken seal or out of sequence
    std::atomic<int> dispatchTid{0};  // the dispatch worker's, once it offered a packet

private:
    const uint32_t sequenceWrap;
    uint32_t expected = 0;  // the dispatch thread's
    std::vector<Clock::time_point>* arrivals = nullptr;
    Clock::duration perPacket{};
};

}  // namespace bench
