#pragma once
// Completed bulk-in transfers on their way into the receive queue, in the order they completed.
// A transfer whose packets the queue refuses is held back, and every later one waits behind it,
// or the bytes would come out of order. Not synchronised: the reader's event lock guards it.

#include <libusb.h>

#include <cstdint>
#include <deque>

#include "RxQueue.h"

namespace d2xx::libftdi {

class HeldBackLine {
public:
    HeldBackLine(RxQueue& queue, std::size_t packetSize) : queue(queue), packetSize(packetSize) {}

    // A transfer that just completed. True when its packets are in the queue and it may be
    // resubmitted; false when it is held back.
    bool Offer(libusb_transfer* transfer);
    // Offers the held-back transfers again, oldest first, until the queue refuses one; `taken`
    // gets each the queue took.
    template <class Taken>
    void Retry(Taken&& taken);
    bool Empty() const { return line.empty(); }

private:
    struct HeldBack {
        libusb_transfer* transfer;
        uint64_t epoch;  // the queue's, when the transfer completed
    };
    bool Put(const HeldBack& held);

    RxQueue& queue;
    const std::size_t packetSize;
    std::deque<HeldBack> line;
};

template <class Taken>
void HeldBackLine::Retry(Taken&& taken) {
    while (!line.empty() && Put(line.front())) {
        libusb_transfer* const transfer = line.front().transfer;
        line.pop_front();
        taken(transfer);
    }
}

}  // namespace d2xx::libftdi
