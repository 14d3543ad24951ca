// The demo detector's stream: whole sample frames in order, however it is cut into blocks.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "demo/FrameStream.h"
#include "sample/SampleFrame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fills blocks of the given sizes in turn until `total` is reached, then trims the excess, so that
// runs with different blocks compare over the same length. The stream itself may then be ahead of
// the bytes returned.
Bytes Take(fpdconn::FrameStream& stream, const std::vector<std::size_t>& blocks, std::size_t total)
{
    Bytes bytes;
    for (std::size_t i = 0; bytes.size() < total; ++i) {
        const std::size_t size = blocks[i % blocks.size()];
        const std::size_t at = bytes.size();
        bytes.resize(at + size);
        stream.Fill(bytes.data() + at, size);
    }
    bytes.resize(total);
    return bytes;
}

TEST(FrameStreamTest, TheStreamDoesNotDependOnTheBlocks)
{
    constexpr std::size_t kTotal = 3 << 20;
    fpdconn::FrameStream whole(1024, 65536, 7);
    const Bytes reference = Take(whole, {kTotal}, kTotal);
    // Single bytes cut inside header fields and the CRC, while a block of 100000 is longer than
    // the longest frame and so has to cross from one into another.
    for (const std::vector<std::size_t>& blocks :
         std::vector<std::vector<std::size_t>>{{1, 7, 4093}, {16384}, {65536, 65537}, {100000, 3}}) {
        fpdconn::FrameStream cut(1024, 65536, 7);
        EXPECT_EQ(Take(cut, blocks, kTotal), reference) << blocks.front();
    }
}

TEST(FrameStreamTest, WritesIntactFramesInOrderOfVaryingLength)
{
    fpdconn::FrameStream stream(1024, 65536, 1);
    // 8 MiB is a whole number of these blocks, so Take trims nothing and Producing() below refers
    // to the end of these very bytes.
    const Bytes bytes = Take(stream, {16384}, 8 << 20);
    std::set<uint32_t> lengths;
    uint32_t sequence = 0;
    std::size_t at = 0;
    for (; at + sample::kMinFrame <= bytes.size(); ++sequence) {
        const uint32_t length = sample::ClaimedLength(bytes.data() + at);
        if (at + length > bytes.size()) break;  // the frame the last block cut
        ASSERT_TRUE(sample::IsIntactFrame(bytes.data() + at, length)) << "frame " << sequence;
        ASSERT_EQ(sample::FrameSequence(bytes.data() + at), sequence);
        ASSERT_GE(length, 1024u);
        ASSERT_LE(length, 65536u);
        lengths.insert(length);
        at += length;
    }
    // Even if each frame had the full 65536 bytes, 8 MiB would hold 128.
    EXPECT_GT(sequence, 100u);
    EXPECT_GT(lengths.size(), sequence / 2) << "the lengths hardly vary";
    // The frame cut at the end is the one being written.
    EXPECT_EQ(stream.Producing(), sequence);
}

TEST(FrameStreamTest, KeepsLengthsWithinTheFormatsBounds)
{
    // Asks for lengths from 1 byte to 1 MiB, beyond the format's limits at both ends.
    fpdconn::FrameStream stream(1, 1 << 20, 3);
    const Bytes bytes = Take(stream, {4096}, 1 << 20);
    for (std::size_t at = 0; at + sample::kMinFrame <= bytes.size();) {
        const uint32_t length = sample::ClaimedLength(bytes.data() + at);
        // Also ends the test on a length of 0, with which the loop would never advance.
        ASSERT_GE(length, sample::kMinFrame);
        ASSERT_LE(length, sample::kMaxFrame);
        at += length;
    }
}

}  // namespace
