// The dispatcher of a connection object, driven pass by pass on this thread. The input scripts
// when bytes arrive in the receive ring (between passes and while the handler works on an offer)
// and every answer of the packet handler, including answers that break its contract. Checked at
// every offer, delivery and end of a pass:
// - an offer is the unread bytes at the read position, at least 11, never beyond the ring's memory
//   (its storage and mirror), and holds the bytes produced there, also across the wrap;
// - both of ParsePacket's outputs are false and 0 when it is called, whatever the last call left;
// - a delivery hands over the offered pointer, cut to the offer;
// - the dispatcher consumes one byte of what is no packet (an answer of false, a throw, a claim
//   over FPD_MAX_PACKET_LENGTH complete or not, a second packet of length 0 at one place),
//   min(length, unread) of a packet, never more than was produced, and between two offers of one
//   pass it has consumed something, but for the one offer again after a packet of length 0; so a
//   pass either makes progress or ends;
// - a pass ends only with fewer than 11 bytes unread or an incomplete packet;
// - a throwing OnPacketReceived has its packet consumed all the same.
// The ring is embedded in the connection object, where AddressSanitizer's redzones surround the
// whole object, so offers are also checked against the storage's bounds directly.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Check.h"
#include "ConnUSBfifo.h"
#include "PrivateMember.h"

using Ring = CConnUSBfifo::RecvRing;

// The tags live in the namespace of PrivateMember, whose friend definitions must match theirs.
namespace fuzzing {

struct DispatchJobTag {
    using Type = void (CConnUSBfifo::*)();
    friend Type Get(DispatchJobTag);
};
struct WakeDispatcherTag {
    using Type = void (CConnUSBfifo::*)();
    friend Type Get(WakeDispatcherTag);
};
struct RecvBufferTag {
    using Type = Ring CConnUSBfifo::*;
    friend Type Get(RecvBufferTag);
};
struct HandlerTag {
    using Type = IFpdPacketHandler* CConnUSBfifo::*;
    friend Type Get(HandlerTag);
};
struct StorageTag {
    using Type = uint8_t (Ring::*)[Ring::kCapacity + 65536];
    friend Type Get(StorageTag);
};
struct ReadPosTag {
    using Type = uint32_t Ring::*;
    friend Type Get(ReadPosTag);
};
struct WritePosTag {
    using Type = uint32_t Ring::*;
    friend Type Get(WritePosTag);
};
struct ConsumedTag {
    using Type = std::atomic<uint32_t> Ring::*;
    friend Type Get(ConsumedTag);
};
struct ProducedTag {
    using Type = std::atomic<uint32_t> Ring::*;
    friend Type Get(ProducedTag);
};

}  // namespace fuzzing

template struct fuzzing::PrivateMember<fuzzing::DispatchJobTag, &CConnUSBfifo::DispatchJob>;
template struct fuzzing::PrivateMember<fuzzing::WakeDispatcherTag, &CConnUSBfifo::WakeDispatcher>;
template struct fuzzing::PrivateMember<fuzzing::RecvBufferTag, &CConnUSBfifo::recvBuffer>;
template struct fuzzing::PrivateMember<fuzzing::HandlerTag, &CConnUSBfifo::packetHandler>;
template struct fuzzing::PrivateMember<fuzzing::StorageTag, &Ring::storage>;
template struct fuzzing::PrivateMember<fuzzing::ReadPosTag, &Ring::readPos>;
template struct fuzzing::PrivateMember<fuzzing::WritePosTag, &Ring::writePos>;
template struct fuzzing::PrivateMember<fuzzing::ConsumedTag, &Ring::consumed>;
template struct fuzzing::PrivateMember<fuzzing::ProducedTag, &Ring::produced>;

namespace fuzzing {
namespace {

constexpr uint32_t kMinOffer = 11;
constexpr uint32_t kBlock = 65536;  // the mirror's size
constexpr uint32_t kMaxChunk = 3 * kBlock;
constexpr uint64_t kMaxBytesPerInput = 1u << 20;  // bounds an execution's cost
constexpr int kMaxPasses = 64;
constexpr uint32_t kProbe = 48;  // bytes compared at each end of an offer and around the seam

// The stream's bytes: those at running position `at` start at Pattern() + at % kPeriod. The period
// does not divide the ring's capacity, so a stale byte from a turn before is told from the right
// one. Whole spans are copied and compared, never byte by byte in instrumented loops.
constexpr uint32_t kPeriod = 65521;

const uint8_t* Pattern(uint64_t at)
{
    // One period of arbitrary bytes, then its start again, so that a chunk read from any offset
    // continues the period.
    static const std::vector<uint8_t> pattern = [] {
        std::vector<uint8_t> bytes(kPeriod + kMaxChunk);
        uint32_t state = 1;
        for (uint32_t i = 0; i < kPeriod; ++i) bytes[i] = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 23);
        for (uint32_t i = kPeriod; i < bytes.size(); ++i) bytes[i] = bytes[i - kPeriod];
        return bytes;
    }();
    return pattern.data() + at % kPeriod;
}

// The ring as the producer and the checks see it; positions are running totals.
class Stream {
public:
    explicit Stream(Ring& ring) : ring(ring) {}

    // An empty ring whose counters and positions stand where `total` bytes written and consumed
    // would have left them: near the end of the storage, or the counters near their wrap.
    void PlaceEmpty(uint32_t total)
    {
        ring.Reset();
        ring.*Get(ReadPosTag{}) = total % Ring::kCapacity;
        ring.*Get(WritePosTag{}) = total % Ring::kCapacity;
        (ring.*Get(ConsumedTag{})).store(total);
        (ring.*Get(ProducedTag{})).store(total);
        produced = total;
        start = total;
    }

    // Bytes arriving from the receive worker: the whole chunk or, when it does not fit, none.
    void Arrive(FuzzedDataProvider& script)
    {
        if (produced - start >= kMaxBytesPerInput) return;
        const uint32_t length = script.ConsumeIntegralInRange<uint32_t>(0, kMaxChunk);
        const bool fits = length > 0 && length <= ring.FreeSize();
        const uint32_t written = ring.Write(Pattern(produced), length);
        Check(written == (fits ? length : 0), "a write is whole or nothing");
        produced += written;
    }

    uint64_t Consumed() const
    {
        const uint32_t unread = ring.UnreadSize();
        Check(unread <= produced - start, "nothing consumed beyond what was produced");
        return produced - unread;
    }

    // Every byte of [data, data + length) as produced from the consumer's position on.
    void CheckBytes(const uint8_t* data, uint32_t length, uint32_t from, uint32_t to) const
    {
        to = std::min(to, length);
        if (from >= to) return;
        // In pieces no longer than the pattern's tail beyond a period.
        const uint64_t at = Consumed();
        for (uint32_t piece; from < to; from += piece) {
            piece = std::min(to - from, kMaxChunk);
            Check(std::memcmp(data + from, Pattern(at + from), piece) == 0, "offered bytes are the ones produced there");
        }
    }

    void CheckWithinStorage(const uint8_t* data, uint32_t length) const
    {
        const uint8_t* const begin = ring.*Get(StorageTag{});
        const uint8_t* const end = begin + sizeof(ring.*Get(StorageTag{}));
        Check(data >= begin && length <= static_cast<std::size_t>(end - data), "offer within the ring's memory");
    }

    // Offset in an offer at the read position where the storage ends and the mirror begins.
    uint32_t SeamOffset() const { return Ring::kCapacity - (ring.*Get(ReadPosTag{})); }

    Ring& ring;

private:
    uint64_t produced = 0;
    uint64_t start = 0;
};

// What the dispatcher must do next, after the handler's last answer.
enum class Next {
    Offer,        // offer the bytes (or end the pass for lack of them)
    ConsumeOne,   // drop the byte where no packet begins
    Deliver,      // hand over the complete packet
    ConsumePacket,
    OfferAgain,   // the same place, after a packet of length 0 there
    EndPass,      // at an incomplete packet
};

class ScriptedHandler final : public IFpdPacketHandler {
public:
    ScriptedHandler(FuzzedDataProvider& script, Stream& stream) : script(script), stream(stream) {}

    void BeginPass()
    {
        next = Next::Offer;
        discarded = false;
    }

    void EndPass()
    {
        Check(next != Next::Deliver, "a complete packet is delivered");
        if (next == Next::EndPass) return;
        if (next == Next::OfferAgain) {
            // Only a Clear can have taken the place away meanwhile.
            Check(discarded && stream.ring.UnreadSize() < kMinOffer, "offered again after a packet of length 0");
            return;
        }
        CheckConsumption();
        Check(stream.ring.UnreadSize() < kMinOffer, "a pass goes on while 11 bytes are unread");
    }

    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        Check(!*isComplete && *packetLength == 0, "the outputs are reset before every offer");
        Check(next != Next::EndPass, "the pass ends at an incomplete packet");
        Check(next != Next::Deliver, "a complete packet is delivered");
        // Whether the handler already reported a packet of length 0 here.
        zeroLengthHere = false;
        if (next == Next::OfferAgain) {
            zeroLengthHere = data == offered && stream.Consumed() == offerConsumed;
            Check(zeroLengthHere || discarded, "offered again, unconsumed, after a packet of length 0");
        } else if (next != Next::Offer) {
            CheckConsumption();
            Check(stream.Consumed() > offerConsumed, "progress between two offers of a pass");
        }

        Ring& ring = stream.ring;
        Check(data == ring.ReadPtr(), "offered at the read position");
        Check(available >= kMinOffer, "at least 11 bytes offered");
        Check(available == std::min(ring.UnreadSize(), ring.ContiguousSize()), "the unread bytes that lie in memory");
        stream.CheckWithinStorage(data, available);
        stream.CheckBytes(data, available, 0, kProbe);
        stream.CheckBytes(data, available, available - std::min(available, kProbe), available);
        const uint32_t seam = stream.SeamOffset();
        stream.CheckBytes(data, available, seam - std::min(seam, kProbe), seam + kProbe);

        offered = data;
        offeredLength = available;
        offerConsumed = stream.Consumed();
        discarded = false;
        // Bytes the receive worker adds while the handler works.
        if (script.ConsumeBool()) stream.Arrive(script);
        // Clear, called from the handler: the dispatcher drops the bytes on its next turn.
        if (script.ConsumeProbability<float>() < 0.05f) {
            ring.DiscardWritten();
            discarded = true;
        }
        return Answer(available, isComplete, packetLength);
    }

    void OnPacketReceived(const uint8_t* packet, uint32_t delivered, uint32_t reserved) override
    {
        Check(next == Next::Deliver, "delivered only what was reported complete");
        Check(packet == offered, "the offered pointer is delivered");
        Check(reserved == 0, "reserved is 0");
        Check(delivered == std::min(length, offeredLength), "a packet is cut to the offer");
        stream.CheckBytes(packet, delivered, 0, delivered);
        // The dispatcher consumes once this returns, from what is unread by then.
        unreadAtDelivery = stream.ring.UnreadSize();
        next = length == 0 ? Next::OfferAgain : Next::ConsumePacket;
        if (script.ConsumeProbability<float>() < 0.05f) throw std::runtime_error("a delivery that throws");
    }

    void OnConnectionStateChanged(int32_t, uint32_t) override { Check(false, "no state changes here"); }

private:
    bool Answer(uint32_t available, bool* isComplete, uint32_t* packetLength)
    {
        // Once the script is used up, an incomplete packet ends every pass.
        if (script.remaining_bytes() == 0) return Report(false, length, isComplete, packetLength);
        switch (script.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            next = Next::ConsumeOne;
            return false;
        case 1:
            return Report(true, script.ConsumeIntegralInRange<uint32_t>(1, available), isComplete, packetLength);
        case 2:
            return Report(true, 0, isComplete, packetLength);
        case 3:
            return Report(true, available + script.ConsumeIntegralInRange<uint32_t>(1, 3 * kBlock), isComplete,
                          packetLength);
        case 4:
            return Report(false, script.ConsumeIntegral<uint32_t>(), isComplete, packetLength);
        case 5:
            return Report(true, script.ConsumeIntegral<uint32_t>(), isComplete, packetLength);
        case 6:
            // Whatever it set before it threw, nothing of it counts.
            Report(true, script.ConsumeIntegral<uint32_t>(), isComplete, packetLength);
            next = Next::ConsumeOne;
            throw std::runtime_error("a parser that throws");
        default:
            // A packet, without setting either output: they hold false and 0, an incomplete one.
            complete = false;
            length = 0;
            next = Next::EndPass;
            return true;
        }
    }

    bool Report(bool isComplete, uint32_t packetLength, bool* completeOut, uint32_t* lengthOut)
    {
        *completeOut = complete = isComplete;
        *lengthOut = length = packetLength;
        if (packetLength > FPD_MAX_PACKET_LENGTH || (complete && packetLength == 0 && zeroLengthHere)) {
            next = Next::ConsumeOne;  // as if no packet began here
        } else {
            next = complete ? Next::Deliver : Next::EndPass;
        }
        return true;
    }

    // After dropping a byte or consuming a packet: exactly that, unless a Clear dropped more.
    void CheckConsumption() const
    {
        if (discarded || (next != Next::ConsumeOne && next != Next::ConsumePacket)) return;
        const uint64_t expected = next == Next::ConsumeOne ? 1 : std::min(length, unreadAtDelivery);
        Check(stream.Consumed() == offerConsumed + expected, "consumed exactly what the answer implies");
    }

    FuzzedDataProvider& script;
    Stream& stream;
    Next next = Next::Offer;
    bool complete = false;
    uint32_t length = 0;
    bool discarded = false;
    bool zeroLengthHere = false;
    const uint8_t* offered = nullptr;
    uint32_t offeredLength = 0;
    uint64_t offerConsumed = 0;
    uint32_t unreadAtDelivery = 0;
};

CConnUSBfifo& Connection()
{
    // One object for the whole run: it is large, and nothing of it but the ring and the handler
    // pointer is used. No worker of it ever runs.
    static CConnUSBfifo* const connection = static_cast<CConnUSBfifo*>(CreateFpdConnectionObj());
    return *connection;
}

}  // namespace
}  // namespace fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using namespace fuzzing;
    FuzzedDataProvider script(data, size);
    CConnUSBfifo& connection = Connection();
    Stream stream(connection.*Get(RecvBufferTag{}));
    ScriptedHandler handler(script, stream);
    connection.*Get(HandlerTag{}) = &handler;

    // Counters near their 32-bit wrap for lap 0, positions near the end of the storage.
    const uint32_t lap = script.ConsumeIntegral<uint8_t>();
    const uint32_t back = script.ConsumeIntegralInRange<uint32_t>(0, kMaxChunk);
    stream.PlaceEmpty(lap * Ring::kCapacity - back);

    for (int pass = 0; pass < kMaxPasses && script.remaining_bytes() > 0; ++pass) {
        stream.Arrive(script);
        // Clear from another thread between passes, while the receive worker is stopped.
        if (script.ConsumeProbability<float>() < 0.05f) stream.ring.DiscardWritten();
        handler.BeginPass();
        // As the receive worker after its write and Clear after its request: the pass then
        // starts at once instead of waiting out the dispatcher's idle time-out.
        (connection.*Get(WakeDispatcherTag{}))();
        (connection.*Get(DispatchJobTag{}))();
        handler.EndPass();
    }
    connection.*Get(HandlerTag{}) = nullptr;
    return 0;
}
