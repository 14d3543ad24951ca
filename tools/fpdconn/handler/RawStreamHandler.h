#pragma once
// The handler of `fpdconn stream` without --handler: a real detector speaks its kit's own framing,
// which the tool does not know, so every byte the module offers is taken as it comes, in packets as
// long as the module delivers.

#include <algorithm>

#include "IFpdPacketHandler.h"

namespace fpdconn {

class RawStreamHandler final : public IFpdPacketHandler {
public:
    bool ParsePacket(const uint8_t*, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        *isComplete = true;
        *packetLength = std::min(available, FPD_MAX_PACKET_LENGTH);
        return true;
    }
    void OnPacketReceived(const uint8_t*, uint32_t, uint32_t) override {}
    void OnConnectionStateChanged(int32_t, uint32_t) override {}
};

}  // namespace fpdconn
