#pragma once
// The kit's own packet handler, as its core would write one: its framing is 16-byte packets that
// start with a sync byte. It records what the module hands it, for the main thread to compare; the
// module calls it on its own threads, so the counts are atomic.

#include <stdint.h>

#include "FpdConnection.h"

class KitHandler final : public IFpdPacketHandler {
public:
    static constexpr uint8_t kSync = 0x5A;
    static constexpr uint32_t kPacket = 16;
    static constexpr uint32_t kCapacity = 16 * kPacket;

    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        __atomic_fetch_add(&parses, 1, __ATOMIC_RELAXED);
        if (data == nullptr || available < 11 || isComplete == nullptr || packetLength == nullptr) {
            Wrong();
            return false;
        }
        if (data[0] != kSync) return false;
        *isComplete = available >= kPacket;
        *packetLength = kPacket;
        return true;
    }

    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        const uint32_t at = __atomic_load_n(&received, __ATOMIC_RELAXED);
        if (length != kPacket || reserved != 0 || at + length > kCapacity) {
            Wrong();
            return;
        }
        for (uint32_t i = 0; i < length; ++i) bytes[at + i] = packet[i];
        __atomic_store_n(&received, at + length, __ATOMIC_RELEASE);
    }

    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override
    {
        const uint32_t at = __atomic_load_n(&stateCount, __ATOMIC_RELAXED);
        if (reserved != 0 || at == kStates) {
            Wrong();
            return;
        }
        states[at] = state;
        __atomic_store_n(&stateCount, at + 1, __ATOMIC_RELEASE);
    }

    // The module must never call the reserved slots 2 and 3.
    void Reserved2() override { Wrong(); }
    void Reserved3() override { Wrong(); }

    uint32_t Parses() const { return __atomic_load_n(&parses, __ATOMIC_RELAXED); }
    uint32_t WrongCalls() const { return __atomic_load_n(&wrongCalls, __ATOMIC_RELAXED); }
    // Bytes of whole packets delivered so far, in bytes[0..Received()).
    uint32_t Received() const { return __atomic_load_n(&received, __ATOMIC_ACQUIRE); }
    const uint8_t* Bytes() const { return bytes; }
    // States reported so far, in StateAt(0..StateCount()).
    uint32_t StateCount() const { return __atomic_load_n(&stateCount, __ATOMIC_ACQUIRE); }
    int32_t StateAt(uint32_t index) const { return states[index]; }

private:
    static constexpr uint32_t kStates = 8;

    void Wrong() { __atomic_fetch_add(&wrongCalls, 1, __ATOMIC_RELAXED); }

    uint32_t parses = 0;
    uint32_t wrongCalls = 0;
    uint32_t received = 0;  // written by the dispatch worker only
    uint8_t bytes[kCapacity] = {};
    uint32_t stateCount = 0;  // written by the link monitor only
    int32_t states[kStates] = {};
};
