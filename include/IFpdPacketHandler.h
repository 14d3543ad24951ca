#pragma once
// The caller's packet handler. The kit's core and the module agree on the order of the five
// operations (they are called by vtable slot), so it must not change.

#include <stdint.h>

// The longest packet the module delivers whole. A handler that claims a longer one, complete or
// not, is answered as if it had found no packet there: one byte is dropped and the claim counted
// (FpdConnStats::nOversizedPackets).
constexpr uint32_t FPD_MAX_PACKET_LENGTH = 65536;

class IFpdPacketHandler {
public:
    // Called on the dispatch thread with the unread bytes (at least 11). Returns true when they
    // begin a packet, and then sets *isComplete and *packetLength (1 to available when complete).
    virtual bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete,
                             uint32_t* packetLength) = 0;
    // A complete packet, in place: the bytes are valid only during the call. reserved is 0.
    virtual void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) = 0;
    virtual void Reserved2() {}
    virtual void Reserved3() {}
    // CONN_STATE_LOST or CONN_STATE_CONNECTED, from the link monitor's thread. reserved is 0.
    virtual void OnConnectionStateChanged(int32_t state, uint32_t reserved) = 0;

protected:
    // The module never deletes a handler; the caller owns it.
    ~IFpdPacketHandler() = default;
};
