// A packet handler to start from: it finds frames of a made-up framing (a 4-byte sync word, then
// the frame's whole length in 4 bytes, little-endian) and counts them. Put your detector's framing
// in ParsePacket and your processing in OnPacketReceived; the contract each callback keeps is in
// IFpdPacketHandler.h and FpdPacketHandlerLibrary.h.

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "FpdConnStatus.h"
#include "FpdPacketHandlerLibrary.h"

namespace {

constexpr uint32_t kSyncWord = 0x4B495431;  // "1TIK" in the stream
constexpr uint32_t kHeaderSize = 8;

uint32_t Le32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

class KitPacketHandler final : public IFpdPacketHandler {
public:
    // On the dispatch thread, with at least 11 bytes. A false answer drops one byte and asks again
    // at the next, so a frame's start must be told from garbage by what these bytes say.
    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        if (Le32(data) != kSyncWord) return false;
        const uint32_t length = Le32(data + 4);
        // A length the module cannot deliver whole, or shorter than the header, is no frame.
        if (length < kHeaderSize || length > FPD_MAX_PACKET_LENGTH) return false;
        *isComplete = length <= available;
        *packetLength = length;
        return true;
    }

    // The bytes lie in the module's ring and are valid only during the call: copy what must
    // outlive it, and return soon, since the next packet waits for this call.
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t) override
    {
        (void)packet;  // the payload starts at packet + kHeaderSize
        // The first frame after a loss: the frames in between are gone.
        if (lost.exchange(false, std::memory_order_relaxed)) ++resumed;
        ++frames;
        payloadBytes += length - kHeaderSize;
    }

    // On the link monitor's thread, possibly while the dispatch thread is in the two above. After
    // CONN_STATE_LOST the module reopens the detector and the stream resumes wherever the detector
    // is then: mid-frame, as likely as not, which ParsePacket's checks get over.
    void OnConnectionStateChanged(int32_t state, uint32_t) override
    {
        if (state == CONN_STATE_LOST) lost.store(true, std::memory_order_relaxed);
    }

    ~KitPacketHandler()
    {
        std::fprintf(stderr, "kithandler: %llu frames, %llu payload bytes, %llu resumed after a loss\n",
                     static_cast<unsigned long long>(frames), static_cast<unsigned long long>(payloadBytes),
                     static_cast<unsigned long long>(resumed));
    }

private:
    // The dispatch thread's.
    uint64_t frames = 0;
    uint64_t payloadBytes = 0;
    uint64_t resumed = 0;
    // Relaxed: a flag between the two threads that orders nothing else.
    std::atomic<bool> lost{false};
};

}  // namespace

extern "C" FPD_HANDLER_EXPORT IFpdPacketHandler* FPD_HANDLER_CALL CreateFpdPacketHandler(void)
{
    return new KitPacketHandler;
}

// Called once the connection is closed, on the thread that created the handler.
extern "C" FPD_HANDLER_EXPORT void FPD_HANDLER_CALL DestroyFpdPacketHandler(IFpdPacketHandler* handler)
{
    delete static_cast<KitPacketHandler*>(handler);
}
