#pragma once
// The driver's receive queue of an open device: the payload of the chip's USB packets, without
// their status bytes, waiting for FT_Read. Bounded: the reader thread offers a transfer's packets
// whole and keeps the transfer back while they do not fit, so that the chip's flow control holds
// the detector off instead of bytes being dropped. Thread-safe: the reader thread fills it, the
// host's threads take from it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "d2xx/ByteRing.h"

namespace d2xx::libftdi {

class RxQueue {
public:
    // `onRoom` runs (on the taking thread, outside the lock) when bytes leave a queue that refused
    // packets, so that the reader can offer them again.
    RxQueue(std::size_t capacity, std::function<void()> onRoom);

    // The reader's side. `usb` is what one bulk-in transfer received: packets of `packetSize` bytes
    // (the last one may be short), each led by two status bytes. False when their payload does not
    // fit; nothing is queued then. `epoch` is what Epoch() said when the transfer completed:
    // packets that a purge has overtaken since are dropped, and count as taken.
    bool Put(const uint8_t* usb, std::size_t length, std::size_t packetSize, uint64_t epoch);
    // Counts the purges, so that packets held back across one can be recognised.
    uint64_t Epoch() const;

    // The host's side. Copies up to `count` bytes, waiting up to `timeoutMs` (0: no limit) for all
    // of them. Nullopt once the queue is shut: the bytes copied before are in `copied`.
    std::optional<std::size_t> Read(uint8_t* out, std::size_t count, uint32_t timeoutMs,
                                    std::size_t& copied);
    // Bytes waiting; nullopt once shut.
    std::optional<std::size_t> Size() const;
    void Purge();

    // FT_SetEventNotification's event, signalled whenever bytes are queued; null for none.
    void SetEvent(void* event);

    // The device is gone or its handle closed: waiters wake, the bytes are dropped, every later
    // call fails, Put takes nothing and the event is signalled no more.
    void Shut();
    bool IsShut() const;

private:
    mutable std::mutex mutex;
    std::condition_variable arrived;
    d2xx::ByteRing bytes;  // guarded by `mutex`, like the four below
    uint64_t epoch = 0;
    bool refused = false;  // a Put failed since bytes last left
    bool shut = false;
    void* event = nullptr;
    const std::function<void()> onRoom;
};

}  // namespace d2xx::libftdi
