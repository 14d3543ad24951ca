#pragma once
// A packet handler for the sample frame format (SampleFrame.h), as a reference for kit developers.
//
// ParsePacket lets through only frames that check out (sync word, a sane length, and once the
// frame is complete its CRC); for anything else it returns false, and the module drops one byte
// and offers the stream again from the next, so that the handler finds the next frame after
// noise or a stream cut mid-frame. OnPacketReceived checks every delivered frame again on its own
// and follows the sequence numbers; the counters it keeps can be read from any thread.

#include <atomic>
#include <cstdint>
#include <functional>

#include "IFpdPacketHandler.h"

namespace sample {

class SamplePacketHandler final : public IFpdPacketHandler {
public:
    struct Hooks {
        // A delivered frame carries `received` where `expected` was due. On the dispatch thread.
        std::function<void(uint32_t expected, uint32_t received)> gap;
        // The module's notification, on the link monitor's thread.
        std::function<void(int32_t state)> state;
    };

    struct Counts {
        uint64_t frames = 0;  // delivered, corrupt ones included
        uint64_t bytes = 0;
        uint64_t corrupt = 0;  // delivered, but failing the independent check
        uint64_t gaps = 0;
        uint64_t losses = 0;      // CONN_STATE_LOST notifications
        uint64_t reconnects = 0;  // CONN_STATE_CONNECTED notifications
    };

    explicit SamplePacketHandler(Hooks hooks = {});

    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete,
                     uint32_t* packetLength) override;
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override;
    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override;

    Counts Read() const;

private:
    const Hooks hooks;
    uint32_t expected = 0;  // the dispatch thread's: the stream numbers its frames from 0
    // Relaxed: each counter is read on its own, for display; no other memory hangs on them.
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> corrupt{0};
    std::atomic<uint64_t> gaps{0};
    std::atomic<uint64_t> losses{0};
    std::atomic<uint64_t> reconnects{0};
};

}  // namespace sample
