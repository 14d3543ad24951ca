/*
 * Hands finished USB transfers to the receive queue, lining up those that cannot go in yet.
 */
#include "HeldBackLine.h"

namespace d2xx::libftdi {

bool HeldBackLine::Offer(libusb_transfer* transfer) {
    const HeldBack held{transfer, queue.Epoch()};
    // While others wait, a new transfer must queue behind them, or its bytes would overtake
    // theirs.
    if (line.empty() && Put(held)) return true;
    line.push_back(held);
    return false;
}

bool HeldBackLine::Put(const HeldBack& held) {
    return queue.Put(held.transfer->buffer, static_cast<std::size_t>(held.transfer->actual_length),
                     packetSize, held.epoch);
}

}  // namespace d2xx::libftdi
