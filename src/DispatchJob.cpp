// The dispatch worker: offers the unread bytes of the ring to the caller's packet handler, in
// place, delivers each complete packet and drops single bytes where no packet begins.

#include <algorithm>

#include "ConnUSBfifo.h"
#include "LogThrottle.h"

namespace {

// The handler is offered the stream only while at least this many bytes are unread.
constexpr uint32_t kMinOffer = 11;
constexpr uint32_t kIdleWaitMs = 100;
// So that a packet within the limit lies contiguously wherever it starts.
static_assert(CConnUSBfifo::RecvRing::kMirrorSize >= FPD_MAX_PACKET_LENGTH, "the mirror holds the longest packet");

CLogThrottle invalidFormatLine{20};
CLogThrottle oversizedLine{20};

}  // namespace

void CConnUSBfifo::DispatchJob()
{
    // Every ring write, discard request and stop request signals the event, and a pass ends only
    // with nothing left to offer until one of them comes: so the wait is for those, and its
    // time-out only bounds what a signal that never came would cost.
    unreadEvent.Wait(kIdleWaitMs);
    ApplyDiscard();
    IFpdPacketHandler* const handler = packetHandler;
    if (handler == nullptr) return;
    // For every handler call of the pass; a stop request is taken up between passes anyway.
    const Uninterruptible uninterruptible;

    // A place is offered again at once after a packet of length 0 there, so the mark needs to live
    // no longer than the pass; the ring may be reset before the next.
    zeroLengthAt = nullptr;
    for (;;) {
        // A stop ends the pass between two packets, however long the backlog: Close waits for no
        // more than the callback in progress.
        if (dispatchWorker.StopRequested()) return;
        ApplyDiscard();
        const uint32_t unread = recvBuffer.UnreadSize();
        if (unread < kMinOffer) return;
        const uint8_t* const data = recvBuffer.ReadPtr();
        // Never beyond the mirror zone: the rest follows once these bytes are consumed. The mirror
        // makes at least FPD_MAX_PACKET_LENGTH + 1 bytes contiguous, so a packet within the limit
        // is always offered whole once it has arrived.
        const uint32_t offered = std::min(unread, recvBuffer.ContiguousSize());
        // Afresh for every offer: a handler that returns true without setting them must not frame
        // this packet with the last one's values.
        bool isComplete = false;
        uint32_t packetLength = 0;
        if (!handlerCalls.ParsePacket(uninterruptible, *handler, data, offered, &isComplete, &packetLength)) {
            NoPacketHere();
            continue;
        }
        // A claim the ring may never be able to offer whole: waiting for it could stall the stream
        // for good, and taking it on trust would swallow the honest packets behind a lying length.
        if (packetLength > FPD_MAX_PACKET_LENGTH) {
            oversizedLine([&] {
                if (CLog* log = GetLog())
                    log->warn(L"Packet is too long! packetLength = %u, limit = %u", packetLength, FPD_MAX_PACKET_LENGTH);
            });
            stats.oversizedPackets.Add(1);
            DropByte();
            continue;
        }
        if (!isComplete) return;  // offered again once more bytes have come
        if (packetLength == 0) {
            stats.zeroLengthPackets.Add(1);
            // Delivered once, as a packet; asked again at the same place, the handler gets no
            // second chance to hold the stream there.
            if (zeroLengthAt == data) {
                NoPacketHere();
                continue;
            }
            zeroLengthAt = data;
            Deliver(uninterruptible, *handler, data, 0);
            continue;
        }
        Deliver(uninterruptible, *handler, data, std::min(packetLength, offered));
        Consume(std::min(packetLength, recvBuffer.UnreadSize()));
    }
}

void CConnUSBfifo::Deliver(const Uninterruptible& uninterruptible, IFpdPacketHandler& handler, const uint8_t* packet,
                           uint32_t length)
{
    handlerCalls.OnPacketReceived(uninterruptible, handler, packet, length);
    stats.deliveredPackets.Add(1);
    stats.deliveredBytes.Add(length);
}

void CConnUSBfifo::NoPacketHere()
{
    invalidFormatLine([&] {
        if (CLog* log = GetLog()) log->debug(L"Format is invalid!");
    });
    DropByte();
}

void CConnUSBfifo::DropByte()
{
    Consume(1);
    stats.droppedBytes.Add(1);
}

void CConnUSBfifo::Consume(uint32_t n)
{
    recvBuffer.Consume(n);
    zeroLengthAt = nullptr;
}

void CConnUSBfifo::ApplyDiscard()
{
    const uint32_t discarded = recvBuffer.ApplyDiscard();
    if (discarded == 0) return;
    stats.discardedBytes.Add(discarded);
    zeroLengthAt = nullptr;
}
