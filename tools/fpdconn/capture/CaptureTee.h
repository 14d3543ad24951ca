#pragma once
// Passes the module's calls on to another handler and writes every byte the dispatcher consumes
// (each delivered packet, and the single bytes it drops where no packet begins) to a capture, in
// order. With a handler that takes every offer whole, that is the byte stream as it arrived.

#include <cstdint>
#include <vector>

#include "capture/CaptureWriter.h"
#include "IFpdPacketHandler.h"

namespace fpdconn {

class CaptureTee final : public IFpdPacketHandler {
public:
    // Both borrowed.
    CaptureTee(IFpdPacketHandler& inner, CaptureWriter& capture) : inner(inner), capture(capture) {}

    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override;
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override;
    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override;

    // Writes the dropped bytes still held back; once the connection is closed.
    void Flush();

private:
    IFpdPacketHandler& inner;
    CaptureWriter& capture;
    // Dropped bytes go out as one block with the next packet rather than one block each. The
    // dispatch thread's.
    std::vector<uint8_t> dropped;
};

}  // namespace fpdconn
