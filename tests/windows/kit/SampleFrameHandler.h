#pragma once
// A kit's handler of the sample frames (tools/sample/SampleFrame.h) that the release's simulated
// driver, sim/ftd2xx.dll, sends: the sync word, the frame's length and its sequence number, little-
// endian, then the payload and a CRC it leaves unchecked. It counts the frames, whether each is
// whole as claimed and numbered above the one before, and the connection's states.

#include <stdint.h>

#include "FpdConnection.h"

class SampleFrameHandler final : public IFpdPacketHandler {
public:
    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        if (available < 11 || data[0] != 0xA5 || data[1] != 0x5A || data[2] != 0x3C || data[3] != 0xC3) return false;
        const uint32_t length = Le32(data + 4);
        if (length < 16 || length > FPD_MAX_PACKET_LENGTH) return false;
        *isComplete = available >= length;
        *packetLength = length;
        return true;
    }

    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t) override
    {
        const uint32_t sequence = Le32(packet + 8);
        if (Le32(packet + 4) != length || (frames > 0 && sequence <= last)) __atomic_fetch_add(&wrong, 1, __ATOMIC_RELAXED);
        last = sequence;
        __atomic_fetch_add(&frames, 1, __ATOMIC_RELEASE);
    }

    void OnConnectionStateChanged(int32_t state, uint32_t) override
    {
        const uint32_t at = __atomic_load_n(&stateCount, __ATOMIC_RELAXED);
        if (at < kStates) states[at] = state;
        __atomic_store_n(&stateCount, at + 1, __ATOMIC_RELEASE);
    }

    uint32_t Frames() const { return __atomic_load_n(&frames, __ATOMIC_ACQUIRE); }
    uint32_t Wrong() const { return __atomic_load_n(&wrong, __ATOMIC_RELAXED); }
    uint32_t StateCount() const { return __atomic_load_n(&stateCount, __ATOMIC_ACQUIRE); }
    int32_t StateAt(uint32_t index) const { return index < kStates ? states[index] : -1; }

private:
    static constexpr uint32_t kStates = 8;

    static uint32_t Le32(const uint8_t* at)
    {
        return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
    }

    uint32_t frames = 0;  // written by the dispatch thread only, as `last` and `wrong`
    uint32_t last = 0;
    uint32_t wrong = 0;
    uint32_t stateCount = 0;  // written by the link monitor only
    int32_t states[kStates] = {};
};
