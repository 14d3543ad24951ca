// Packets longer than the module delivers (FPD_MAX_PACKET_LENGTH, the ring's mirror): a handler
// whose framing has frames of 100,000 and 190,000 bytes, and headers that lie about a length, in a
// stream of several turns of the ring. Each such claim drops one byte, wherever it starts and
// however much of it has come; the packets behind it are delivered, the stream never stalls, and
// packets of exactly 65,536 bytes are delivered whole wherever they lie.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "os/Clock.h"
#include "support/ConnectionFixture.h"
#include "support/TestFraming.h"
#include "support/TickCountControl.h"

namespace fpdtest {
namespace {

constexpr uint64_t kRing = 16u << 20;  // the connection's ring; its mirror is 64 KiB
constexpr uint32_t kLongestFrame = 1u << 20;

// A stream whose ring positions are known: the ring is empty at Open and nothing is cleared, so
// the byte at stream offset o lies at ring index o % kRing. Books what the module must make of it.
class PlacedStream {
public:
    explicit PlacedStream(unsigned seed) : random(seed) {}

    // Honest packets, numbered in order, up to exactly `offset`.
    void FillTo(uint64_t offset)
    {
        ASSERT_GE(offset, bytes.size());
        std::uniform_int_distribution<uint32_t> length(kMinPacket, kMaxPacket);
        while (offset - bytes.size() > 3 * kMaxPacket) Honest(length(random));
        // The rest in as few packets as it takes, of about equal lengths.
        const uint32_t rest = static_cast<uint32_t>(offset - bytes.size());
        ASSERT_TRUE(rest == 0 || rest >= kMinPacket) << "a target too close to the last";
        const uint32_t count = (rest + kMaxPacket - 1) / kMaxPacket;
        for (uint32_t i = 0; i < count; ++i) Honest(rest / count + (i < rest % count));
    }

    void Honest(uint32_t length)
    {
        AppendPacket(bytes, sequences++, length);
        deliveredBytes += length;
    }

    // A frame of the handler's framing longer than a packet can be: its payload holds no sync
    // byte, so each of its bytes is dropped, the first as an oversized claim.
    void Oversized(uint32_t length)
    {
        const std::size_t at = Header(length);
        bytes.resize(at + length);
        for (uint32_t i = kHeader; i < length; ++i) bytes[at + i] = static_cast<uint8_t>(i & 0x7F);
        droppedBytes += length;
    }

    // A header announcing `claimed` bytes, with the next honest packet right behind it.
    void LyingHeader(uint32_t claimed)
    {
        Header(claimed);
        droppedBytes += kHeader;
    }

    std::vector<uint8_t> bytes;
    uint32_t sequences = 0;
    uint64_t deliveredBytes = 0;
    uint64_t droppedBytes = 0;
    uint64_t oversized = 0;

private:
    std::size_t Header(uint32_t length)
    {
        const std::size_t at = bytes.size();
        // Sync, the length, a sequence field of zeros: no byte of it but the first is a sync byte.
        bytes.insert(bytes.end(), {kSync, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                   static_cast<uint8_t>(length >> 16), 0, 0, 0, 0});
        ++oversized;
        return at;
    }

    std::mt19937 random;
};

class OversizedPacketTest : public ConnectionFixture {
protected:
    std::optional<d2xx::sim::SimDevice> device;
    TickCountControl ticks;
};

TEST_F(OversizedPacketTest, ClaimsBeyondTheLimitAreSkippedWhereverTheyLieAndTheStreamFlowsOn)
{
    PlacedStream stream(7);
    // Across the first turn's end by more than the mirror: the claim can never be offered whole.
    stream.FillTo(kRing - 20000);
    stream.Oversized(100000);
    // Exactly as long as the mirror, from the last byte of the ring (the shortest contiguous span,
    // 65,537 bytes), from its first, and ending on its last.
    stream.FillTo(2 * kRing - 1);
    stream.Honest(kMaxPacket);
    stream.FillTo(2 * kRing + 300000);
    stream.Oversized(190000);
    stream.FillTo(3 * kRing - kMaxPacket);
    stream.Honest(kMaxPacket);
    stream.Honest(kMaxPacket);  // at index 0
    // A lying header straddling the end, and a frame over the limit from the ring's first byte.
    stream.FillTo(4 * kRing - 3);
    stream.LyingHeader(190000);
    stream.FillTo(4 * kRing + 5);
    stream.LyingHeader(100000);
    stream.FillTo(5 * kRing);
    stream.Oversized(190000);
    // Between the placed ones, long frames now and then, and lies of every length over the limit.
    std::mt19937 random(11);
    while (stream.bytes.size() < 6 * kRing - 2 * kLongestFrame) {
        stream.FillTo(stream.bytes.size() + std::uniform_int_distribution<uint32_t>(kMinPacket, 600000)(random));
        const uint32_t length = std::uniform_int_distribution<uint32_t>(kMaxPacket + 1, kLongestFrame)(random);
        if (std::bernoulli_distribution(0.5)(random)) {
            stream.Oversized(length);
        } else {
            stream.LyingHeader(length);
        }
    }
    stream.FillTo(6 * kRing + 1000);

    TestHandler& handler = MakeHandler<TestHandler>(kLongestFrame);
    device.emplace(AttachDetector());
    ASSERT_EQ(Open(Standard(), &handler), CONN_OK);
    ticks.Set(os::TickCount() + 1000);  // past any earlier line's throttle
    ASSERT_EQ(device->Push(stream.bytes.data(), stream.bytes.size(), std::chrono::seconds(120)), stream.bytes.size());
    ASSERT_TRUE(WaitFor([&] { return handler.packets == stream.sequences; }, std::chrono::seconds(60)))
        << handler.packets << " of " << stream.sequences << " packets";

    const std::vector<uint32_t> sequences = handler.Sequences();
    EXPECT_EQ(handler.gaps.load(), 0u) << "every honest packet, in order";
    EXPECT_EQ(sequences.back(), stream.sequences - 1);
    EXPECT_EQ(handler.bytes.load(), stream.deliveredBytes) << "none over the limit, every one whole";
    EXPECT_EQ(handler.contractBroken.load(), 0u);
    FpdConnStats stats{};
    ASSERT_EQ(GetFpdConnectionStats(connection, &stats, sizeof stats), CONN_OK);
    EXPECT_EQ(stats.nOversizedPackets, stream.oversized);
    EXPECT_EQ(stats.nDroppedBytes, stream.droppedBytes);
    EXPECT_EQ(stats.nDeliveredPackets, stream.sequences);
    EXPECT_EQ(stats.nDeliveredBytes, stream.deliveredBytes);
    EXPECT_EQ(stats.nHandlerExceptions, 0u);
    EXPECT_EQ(stats.nZeroLengthPackets, 0u);
    EXPECT_TRUE(LogHas("Packet is too long! packetLength = 100000, limit = 65536"));
}

// However often it comes, the line is throttled like "Format is invalid!", and it names the claim:
// two such lines are 20 ms apart at least (by the log's own time stamps, to the millisecond).
TEST_F(OversizedPacketTest, TheLineNamesTheClaimAtMostOnceIn20Ms)
{
    TestHandler& handler = MakeHandler<TestHandler>(kLongestFrame);
    device.emplace(AttachDetector());
    ASSERT_EQ(Open(Standard(), &handler), CONN_OK);
    PlacedStream stream(3);
    for (int i = 0; i < 2000; ++i) stream.LyingHeader(123456);
    stream.Honest(40);
    ticks.Set(os::TickCount() + 1000);  // past any earlier line's throttle
    ASSERT_EQ(device->Push(stream.bytes.data(), stream.bytes.size()), stream.bytes.size());
    ASSERT_TRUE(WaitFor([&] { return handler.packets == 1; }));

    // "YYYY-MM-DD HH:MM:SS.mmm LEVEL  [tid] text"
    std::vector<long> at;  // milliseconds of the day
    std::ifstream in(LogFile());
    for (std::string line; std::getline(in, line);) {
        const std::size_t textAt = line.find("] ") + 2;
        if (line.compare(textAt, std::string::npos, "Packet is too long! packetLength = 123456, limit = 65536") != 0) {
            EXPECT_EQ(line.find("Packet is too long!"), std::string::npos) << line;
            continue;
        }
        EXPECT_NE(line.find(" WARN "), std::string::npos) << line;
        at.push_back(((std::stol(line.substr(11, 2)) * 60 + std::stol(line.substr(14, 2))) * 60 +
                      std::stol(line.substr(17, 2))) * 1000 + std::stol(line.substr(20, 3)));
    }
    ASSERT_FALSE(at.empty());
    constexpr long kDay = 24 * 3600 * 1000;
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_GE((at[i] - at[i - 1] + kDay) % kDay, 19) << "lines " << i - 1 << " and " << i;
    FpdConnStats stats{};
    ASSERT_EQ(GetFpdConnectionStats(connection, &stats, sizeof stats), CONN_OK);
    EXPECT_EQ(stats.nOversizedPackets, 2000u);
    EXPECT_LT(at.size(), 2000u);
}

}  // namespace
}  // namespace fpdtest
