// The dispatch worker: offers the unread bytes of the ring to the caller's packet handler, in
// place, delivers each complete packet and drops single bytes where no packet begins.

#include <algorithm>
#include <atomic>

#include "ConnUSBfifo.h"
#include "os/Clock.h"

namespace {

// The handler is offered the stream only while at least this many bytes are unread.
constexpr uint32_t kMinOffer = 11;
constexpr uint32_t kInvalidFormatLogInterval = 20;
constexpr uint32_t kIdleWaitMs = 100;

// When "Format is invalid!" was last logged, shared by every connection of the process. A race
// between two dispatchers can only add or lose a line, so relaxed order is enough.
std::atomic<uint32_t> lastInvalidFormatTick{0};

}  // namespace

void CConnUSBfifo::DispatchJob()
{
    // Every ring write, discard request and stop request signals the event, and a pass ends only
    // with nothing left to offer until one of them comes: so the wait is for those, and its
    // time-out only bounds what a signal that never came would cost.
    unreadEvent.Wait(kIdleWaitMs);
    recvBuffer.ApplyDiscard();
    IFpdPacketHandler* const handler = packetHandler;
    if (handler == nullptr) return;

    bool isComplete = false;
    uint32_t packetLength = 0;
    for (;;) {
        // A stop ends the pass between two packets, however long the backlog: Close waits for no
        // more than the callback in progress.
        if (dispatchWorker.StopRequested()) return;
        recvBuffer.ApplyDiscard();
        const uint32_t unread = recvBuffer.UnreadSize();
        if (unread < kMinOffer) return;
        const uint8_t* const data = recvBuffer.ReadPtr();
        // Never beyond the mirror zone: the rest follows once these bytes are consumed.
        const uint32_t offered = std::min(unread, recvBuffer.ContiguousSize());
        if (!handler->ParsePacket(data, offered, &isComplete, &packetLength)) {
            if (os::TickCount() - lastInvalidFormatTick.load(std::memory_order_relaxed) > kInvalidFormatLogInterval) {
                if (CLog* log = GetLog()) log->debug(L"Format is invalid!");
                lastInvalidFormatTick.store(os::TickCount(), std::memory_order_relaxed);
            }
            recvBuffer.Consume(1);
            continue;
        }
        if (!isComplete) return;  // offered again once more bytes have come
        handler->OnPacketReceived(data, std::min(packetLength, offered), 0);
        // A handler that reports length 0 would be offered the same bytes again and again.
        if (packetLength == 0) return;
        recvBuffer.Consume(std::min(packetLength, recvBuffer.UnreadSize()));
    }
}
