#pragma once
// A packet handler that breaks its contract in a chosen way, and counts what the dispatcher made
// of it.

#include <atomic>
#include <cstdint>

#include "IFpdPacketHandler.h"

namespace fpdtest {

enum class Breach {
    ZeroLength,         // every offer a complete packet of no bytes
    BeyondTheOffer,     // complete, and longer than what was offered
    IncompleteForever,  // a packet that never completes
};

class BrokenHandler final : public IFpdPacketHandler {
public:
    explicit BrokenHandler(Breach breach) : breach(breach) {}

    bool ParsePacket(const uint8_t*, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        ++offers;
        lastOffered = available;
        *isComplete = breach != Breach::IncompleteForever;
        *packetLength = breach == Breach::ZeroLength ? 0 : breach == Breach::BeyondTheOffer ? available + 4096 : 100;
        return true;
    }
    void OnPacketReceived(const uint8_t*, uint32_t length, uint32_t) override
    {
        lastDelivered = length;
        if (length > lastOffered) ++beyondOffer;
        ++deliveries;
    }
    void OnConnectionStateChanged(int32_t, uint32_t) override { ++stateChanges; }

    const Breach breach;
    std::atomic<uint64_t> offers{0};
    std::atomic<uint64_t> deliveries{0};
    std::atomic<uint32_t> lastDelivered{0};  // its length
    std::atomic<uint64_t> beyondOffer{0};
    std::atomic<uint64_t> stateChanges{0};

private:
    uint32_t lastOffered = 0;  // the dispatch thread's
};

}  // namespace fpdtest
