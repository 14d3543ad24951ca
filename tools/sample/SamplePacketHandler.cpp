/*
 * Finds sample frames in a byte stream and keeps count of what is delivered. ParsePacket judges a
 * possible frame start without changing any state of the handler; OnPacketReceived then checks the
 * frame again and follows the sequence numbers. Link notifications only feed two counters and a
 * hook.
 */
#include "SamplePacketHandler.h"

#include <utility>

#include "FpdConnStatus.h"
#include "SampleFrame.h"

namespace sample {

namespace {

constexpr uint32_t kSyncAndLength = 8;
static_assert(kSyncAndLength <= 11, "the module offers at least 11 bytes");

}  // namespace

SamplePacketHandler::SamplePacketHandler(Hooks hooks) : hooks(std::move(hooks)) {}

bool SamplePacketHandler::ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete,
                                      uint32_t* packetLength)
{
    // Reads eight bytes without looking at `available`, relying on the module's minimum offer.
    if (ReadLe32(data) != kSyncWord) return false;
    const uint32_t length = ClaimedLength(data);
    // Refused at once, so that noise after a sync word cannot make the module wait for up to 4
    // GiB.
    if (length < kMinFrame || length > kMaxFrame) return false;
    *packetLength = length;
    *isComplete = length <= available;
    // A frame still arriving is a frame for now; a false sync word inside a payload is caught
    // by its CRC once that many bytes are there.
    return !*isComplete || CrcMatches(data, length);
}

void SamplePacketHandler::OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t)
{
    frames.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(length, std::memory_order_relaxed);
    if (!IsIntactFrame(packet, length)) {
        // Its sequence number cannot be trusted either.
        corrupt.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const uint32_t sequence = FrameSequence(packet);
    // If 5 is due and 8 arrives, that is one gap, and 9 is due next. A corrupt frame leaves
    // `expected` alone, so the intact frame after it counts as a gap.
    if (sequence != expected) {
        gaps.fetch_add(1, std::memory_order_relaxed);
        if (hooks.gap) hooks.gap(expected, sequence);
    }
    expected = sequence + 1;
}

void SamplePacketHandler::OnConnectionStateChanged(int32_t state, uint32_t)
{
    if (state == CONN_STATE_LOST) losses.fetch_add(1, std::memory_order_relaxed);
    if (state == CONN_STATE_CONNECTED) reconnects.fetch_add(1, std::memory_order_relaxed);
    if (hooks.state) hooks.state(state);
}

SamplePacketHandler::Counts SamplePacketHandler::Read() const
{
    // Six separate loads: a frame arriving meanwhile may show in one counter and not yet in
    // another.
    Counts counts;
    counts.frames = frames.load(std::memory_order_relaxed);
    counts.bytes = bytes.load(std::memory_order_relaxed);
    counts.corrupt = corrupt.load(std::memory_order_relaxed);
    counts.gaps = gaps.load(std::memory_order_relaxed);
    counts.losses = losses.load(std::memory_order_relaxed);
    counts.reconnects = reconnects.load(std::memory_order_relaxed);
    return counts;
}

}  // namespace sample
