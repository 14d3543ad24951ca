#pragma once
// The caller's packet handler. The kit's core and the module agree on the order of the five
// operations (they are called by vtable slot), so it must not change.
//
// What the module does where a handler gets it wrong (each counted in FpdConnStats, read with
// GetFpdConnectionStats):
// - A claim of a packet longer than FPD_MAX_PACKET_LENGTH, complete or not, is answered as "no
//   packet here": one byte is dropped, with a warn line naming the claimed length (at most one
//   every 20 ms). So the module never waits for a packet it could not offer whole, and a lying
//   length never swallows the packets behind it.
// - A complete packet of length 0 is delivered once; reported again at the same place, it counts as
//   "no packet here" and one byte is dropped, so the stream moves on.
// - Every call is made with Boost.Thread interruption disabled: Close never cuts short a Boost
//   sleep or wait of the handler's own, it waits for the call to return.
// - None of the operations may throw. One compiled with the module's compiler that throws anyway
//   is caught and logged (always level, with what()); a throwing ParsePacket counts as "no packet
//   here", a throwing OnPacketReceived has its packet consumed all the same, a throwing
//   OnConnectionStateChanged is ignored, and the connection goes on. An exception of a kit built
//   with Microsoft's compiler cannot be caught in the module's frames at all and ends the process:
//   a kit must not throw across this boundary.

#include <stdint.h>

// The longest packet the module delivers whole: the ring's mirror makes this many bytes contiguous
// wherever they start.
constexpr uint32_t FPD_MAX_PACKET_LENGTH = 65536;

class IFpdPacketHandler {
public:
    // Called on the dispatch thread with the unread bytes (at least 11) that lie contiguously in
    // memory, and *isComplete false and *packetLength 0. Returns true when they begin a packet, and
    // then sets *isComplete and *packetLength (1 to available when complete, at most
    // FPD_MAX_PACKET_LENGTH either way); false when they do not, and one byte is dropped.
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
