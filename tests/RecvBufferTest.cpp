// The receive ring: whole-or-nothing writes, wrapping through the mirror zone, reads across the
// end, counters past 2^32 and Reset. Most cases use a small ring of the same template, where the
// end and the mirror are a few bytes away.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "RecvBuffer.h"

namespace {

using SmallRing = CRecvBuffer<16, 4>;  // capacity 64, mirror 16
constexpr uint32_t kSmall = SmallRing::kCapacity;

std::vector<uint8_t> Pattern(std::size_t size, uint8_t first)
{
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Moves the ring's positions to `at` while leaving it empty.
template <class Ring>
void AdvanceEmpty(Ring& ring, uint32_t at)
{
    const std::vector<uint8_t> filler(at, 0xEE);
    ASSERT_EQ(ring.Write(filler.data(), at), at);
    ring.Consume(at);
}

TEST(RecvBufferTest, WritesAreWholeOrNothing)
{
    auto ring = std::make_unique<SmallRing>();
    const std::vector<uint8_t> bytes = Pattern(kSmall, 1);
    EXPECT_EQ(ring->Write(nullptr, 5), 0u);
    EXPECT_EQ(ring->Write(bytes.data(), 0), 0u);
    EXPECT_EQ(ring->UnreadSize(), 0u);

    ASSERT_EQ(ring->Write(bytes.data(), 60), 60u);
    EXPECT_EQ(ring->Write(bytes.data(), 5), 0u) << "5 bytes do not fit in 4, none is written";
    EXPECT_EQ(ring->UnreadSize(), 60u);
    EXPECT_EQ(ring->Write(bytes.data(), 4), 4u) << "filling exactly to capacity is allowed";
    EXPECT_EQ(ring->FreeSize(), 0u);
    EXPECT_EQ(ring->Write(bytes.data(), 1), 0u);
}

TEST(RecvBufferTest, ABlockEndingAtTheEndDoesNotWrapAndTheNextIsMirrored)
{
    auto ring = std::make_unique<SmallRing>();
    AdvanceEmpty(*ring, 40);
    const std::vector<uint8_t> tail = Pattern(24, 100);
    ASSERT_EQ(ring->Write(tail.data(), 24), 24u);  // ends at index 63
    ring->Consume(24);
    const std::vector<uint8_t> next = Pattern(10, 200);
    ASSERT_EQ(ring->Write(next.data(), 10), 10u);
    ASSERT_EQ(ring->UnreadSize(), 10u);
    EXPECT_EQ(std::vector<uint8_t>(ring->ReadPtr(), ring->ReadPtr() + 10), next);
}

TEST(RecvBufferTest, WrappingBlocksReadWholeThroughTheMirror)
{
    // Start positions from the end, block lengths up to the mirror's size.
    for (uint32_t before : {1u, 5u, 15u, 16u}) {
        for (uint32_t length : {before + 1, before + 7, 17u}) {
            if (length > before + 16 || length > kSmall) continue;
            auto ring = std::make_unique<SmallRing>();
            AdvanceEmpty(*ring, kSmall - before);
            const std::vector<uint8_t> block = Pattern(length, static_cast<uint8_t>(length));
            ASSERT_EQ(ring->Write(block.data(), length), length);
            ASSERT_EQ(ring->UnreadSize(), length);
            ASSERT_GE(ring->ContiguousSize(), length);
            EXPECT_EQ(std::vector<uint8_t>(ring->ReadPtr(), ring->ReadPtr() + length), block)
                << before << " bytes before the end, length " << length;
        }
    }
}

TEST(RecvBufferTest, MirrorHoldsTheRingsStartAfterAnyWrites)
{
    auto ring = std::make_unique<SmallRing>();
    AdvanceEmpty(*ring, 10);
    std::vector<uint8_t> expected(kSmall);  // the ring's bytes by index
    uint32_t at = 10;
    // A block from index 10 reaches past the mirror's 16 bytes: only 10..15 are mirrored. Then up
    // to the end, then a wrapping block from index 0.
    for (const uint32_t length : {30u, 24u, 10u}) {
        const std::vector<uint8_t> block = Pattern(length, static_cast<uint8_t>(at * 3));
        ASSERT_EQ(ring->Write(block.data(), length), length);
        for (uint32_t i = 0; i < length; ++i) expected[(at + i) % kSmall] = block[i];
        at = (at + length) % kSmall;
    }
    ring->Consume(kSmall - 11);  // the read position at the last index
    ASSERT_EQ(ring->UnreadSize(), 11u);
    EXPECT_EQ(ring->ContiguousSize(), 1u + 16u);
    // The 17 bytes from the last index: the ring's last byte, then its first 16.
    const uint8_t* from = ring->ReadPtr();
    EXPECT_EQ(from[0], expected[kSmall - 1]);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(from[1 + i], expected[i]) << i;
}

TEST(RecvBufferTest, AgreesWithAPlainQueueOverManyTurns)
{
    auto ring = std::make_unique<SmallRing>();
    std::deque<uint8_t> model;
    std::mt19937 random(7);
    uint8_t next = 0;
    for (int step = 0; step < 200000; ++step) {
        if (random() % 2 == 0) {
            const uint32_t length = random() % 20;
            std::vector<uint8_t> block(length);
            for (uint8_t& b : block) b = next++;
            const bool fits = length != 0 && model.size() + length <= kSmall;
            ASSERT_EQ(ring->Write(block.data(), length), fits ? length : 0u);
            if (fits) model.insert(model.end(), block.begin(), block.end());
            else next -= static_cast<uint8_t>(length);
        } else {
            const uint32_t unread = ring->UnreadSize();
            ASSERT_EQ(unread, model.size());
            const uint32_t visible = std::min(unread, std::min(ring->ContiguousSize(), 16u));
            for (uint32_t i = 0; i < visible; ++i) ASSERT_EQ(ring->ReadPtr()[i], model[i]);
            const uint32_t n = unread == 0 ? 0 : random() % (std::min(unread, 16u) + 1);
            ring->Consume(n);
            model.erase(model.begin(), model.begin() + n);
        }
        ASSERT_EQ(ring->FreeSize(), kSmall - model.size());
    }
}

TEST(RecvBufferTest, CountersPastTwoToThe32)
{
    using Ring = CRecvBuffer<65536, 256>;
    auto ring = std::make_unique<Ring>();
    const std::vector<uint8_t> block = Pattern(65536, 3);
    // 4 GiB and a little more, leaving 100 bytes unread.
    const uint64_t rounds = (uint64_t(1) << 32) / 65536 + 2;
    for (uint64_t i = 0; i < rounds; ++i) {
        ASSERT_EQ(ring->Write(block.data(), 65536), 65536u);
        ring->Consume(i + 1 == rounds ? 65536 - 100 : 65536);
    }
    EXPECT_EQ(ring->UnreadSize(), 100u);
    EXPECT_EQ(ring->FreeSize(), Ring::kCapacity - 100);
    EXPECT_EQ(ring->ReadPtr()[0], block[65436]);
}

TEST(RecvBufferTest, ResetForgetsEverything)
{
    auto ring = std::make_unique<SmallRing>();
    const std::vector<uint8_t> old = Pattern(50, 1);
    ASSERT_EQ(ring->Write(old.data(), 50), 50u);
    ring->Consume(20);
    ring->DiscardWritten();
    ring->Reset();
    EXPECT_EQ(ring->UnreadSize(), 0u);
    EXPECT_EQ(ring->FreeSize(), kSmall);
    EXPECT_FALSE(ring->IsDiscardPending());
    const std::vector<uint8_t> fresh = Pattern(12, 90);
    ASSERT_EQ(ring->Write(fresh.data(), 12), 12u);
    EXPECT_EQ(std::vector<uint8_t>(ring->ReadPtr(), ring->ReadPtr() + 12), fresh);
}

TEST(RecvBufferTest, ADiscardDropsWhatWasWrittenBeforeItOnly)
{
    auto ring = std::make_unique<SmallRing>();
    const std::vector<uint8_t> old = Pattern(30, 1);
    ASSERT_EQ(ring->Write(old.data(), 30), 30u);
    ring->Consume(5);
    ring->DiscardWritten();
    const std::vector<uint8_t> fresh = Pattern(8, 200);
    ASSERT_EQ(ring->Write(fresh.data(), 8), 8u);  // the producer restarted before the consumer looked
    EXPECT_TRUE(ring->IsDiscardPending());
    EXPECT_EQ(ring->ApplyDiscard(), 25u) << "the unread bytes before the mark";
    EXPECT_FALSE(ring->IsDiscardPending());
    ASSERT_EQ(ring->UnreadSize(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(ring->ReadPtr(), ring->ReadPtr() + 8), fresh);

    // A consumer that already read past the mark keeps its place.
    ring->DiscardWritten();          // mark: 38 produced
    ASSERT_EQ(ring->Write(old.data(), 10), 10u);
    ring->Consume(18);               // consumed 48, beyond the mark
    EXPECT_EQ(ring->ApplyDiscard(), 0u);
    EXPECT_EQ(ring->UnreadSize(), 0u);
    EXPECT_EQ(ring->FreeSize(), kSmall);
}

}  // namespace
