#include "capture/CaptureTee.h"

namespace fpdconn {

namespace {
// A handler that finds no packet for long still has its bytes written, in blocks of this size.
constexpr std::size_t kDroppedBlock = 65536;
}  // namespace

bool CaptureTee::ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength)
{
    const bool found = inner.ParsePacket(data, available, isComplete, packetLength);
    if (!found) {
        dropped.push_back(data[0]);
        if (dropped.size() == kDroppedBlock) Flush();
    }
    return found;
}

void CaptureTee::OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved)
{
    Flush();
    capture.Block(packet, length);
    inner.OnPacketReceived(packet, length, reserved);
}

void CaptureTee::OnConnectionStateChanged(int32_t state, uint32_t reserved)
{
    inner.OnConnectionStateChanged(state, reserved);
}

void CaptureTee::Flush()
{
    if (dropped.empty()) return;
    capture.Block(dropped.data(), dropped.size());
    dropped.clear();
}

}  // namespace fpdconn
