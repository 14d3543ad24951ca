#pragma once
// The handler of `fpdconn stream`: a real detector speaks its kit's own framing, which the tool
// does not know, so every byte the module offers is taken as it comes and, when asked, written to
// a file in order.

#include <atomic>
#include <cstdint>
#include <ostream>

#include "IFpdPacketHandler.h"

namespace fpdconn {

class RawStreamHandler final : public IFpdPacketHandler {
public:
    // `out` (may be null) is borrowed and written on the dispatch thread only.
    explicit RawStreamHandler(std::ostream* out) : out(out) {}

    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete,
                     uint32_t* packetLength) override;
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override;
    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override;

    uint64_t Bytes() const { return bytes.load(std::memory_order_relaxed); }
    uint64_t Losses() const { return losses.load(std::memory_order_relaxed); }
    uint64_t Reconnects() const { return reconnects.load(std::memory_order_relaxed); }

private:
    std::ostream* const out;
    // Relaxed: counters for display.
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> losses{0};
    std::atomic<uint64_t> reconnects{0};
};

}  // namespace fpdconn
