/*
 * Builds one buffer of sealed packets and replays it as an endless stream. The generator's seed is
 * fixed, so with the same library every run streams the same packets. Fills copy from a position
 * that wraps at the buffer's end, while the whole-packet count walks the same buffer by its length
 * fields, so both agree on where packets begin.
 */
#include "PacketStream.h"

#include <algorithm>
#include <random>

#include "ThreadTally.h"
#include "PacketFraming.h"

namespace bench {
namespace {

constexpr std::size_t kStreamBytes = 16u << 20;
constexpr uint32_t kShortest = 1024;

PacketStream MakeStream()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> length(kShortest, kMaxPacket);
    PacketStream stream;
    // The last packet starts below kStreamBytes and may overrun it by at most kMaxPacket, so no
    // resize below reallocates.
    stream.bytes.reserve(kStreamBytes + kMaxPacket);
    while (stream.bytes.size() < kStreamBytes) {
        const uint32_t size = length(random);
        const std::size_t at = stream.bytes.size();
        stream.bytes.resize(at + size);
        uint8_t* packet = stream.bytes.data() + at;
        StartPacket(packet, stream.packets, size);
        for (uint32_t i = kHeader; i < size - kSeal; ++i) packet[i] = static_cast<uint8_t>(i * 7 + stream.packets);
        Seal(packet, size);
        ++stream.packets;
    }
    return stream;
}

}  // namespace

const PacketStream& SharedStream()
{
    static const PacketStream stream = MakeStream();
    return stream;
}

uint64_t WholePacketBytes(const PacketStream& stream, uint64_t bytes)
{
    const uint64_t laps = bytes / stream.bytes.size();
    const uint64_t rest = bytes % stream.bytes.size();
    // With packets of 2000 and 3000 bytes alone, 9000 bytes are one lap and 4000 over; the walk
    // stops at 2000, giving 7000.
    uint64_t whole = 0;
    while (whole + PacketLength(stream.bytes.data() + whole) <= rest) whole += PacketLength(stream.bytes.data() + whole);
    return laps * stream.bytes.size() + whole;
}

StreamFill::StreamFill(const PacketStream& stream, std::atomic<int>& sourceTid, uint64_t from)
    : stream(&stream), sourceTid(&sourceTid), at(static_cast<std::size_t>(from % stream.bytes.size()))
{
}

void StreamFill::operator()(uint8_t* block, std::size_t size)
{
    sourceTid->store(CurrentTid(), std::memory_order_relaxed);
    const std::vector<uint8_t>& bytes = stream->bytes;
    for (std::size_t done = 0; done < size;) {
        // A block may span the buffer's end; as `at` stays below the buffer's size, n is never 0.
        const std::size_t n = std::min(size - done, bytes.size() - at);
        std::memcpy(block + done, bytes.data() + at, n);
        done += n;
        at = (at + n) % bytes.size();
    }
}

}  // namespace bench
