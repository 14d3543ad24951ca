/*
 * Takes whatever bytes are offered as one complete packet, passes them to the optional output
 * stream, and counts bytes, losses and reconnects in atomics that another thread may read.
 */
#include "RawStreamHandler.h"

#include "FpdConnStatus.h"

namespace fpdconn {

bool RawStreamHandler::ParsePacket(const uint8_t*, uint32_t available, bool* isComplete, uint32_t* packetLength)
{
    *isComplete = true;
    *packetLength = available;
    return true;
}

void RawStreamHandler::OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t)
{
    // Without an output the bytes are still counted.
    if (out != nullptr) out->write(reinterpret_cast<const char*>(packet), length);
    bytes.fetch_add(length, std::memory_order_relaxed);
}

void RawStreamHandler::OnConnectionStateChanged(int32_t state, uint32_t)
{
    if (state == CONN_STATE_LOST) losses.fetch_add(1, std::memory_order_relaxed);
    if (state == CONN_STATE_CONNECTED) reconnects.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace fpdconn
