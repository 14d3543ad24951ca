// GetFpdConnectionStats: the record filled as far as the caller's size reaches and no further, its
// refusals, and the bytes a Clear threw away.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/ConnectionFixture.h"

namespace fpdtest {
namespace {

class ConnStatsTest : public ConnectionFixture {};

constexpr uint8_t kUntouched = 0xCD;

// A caller's buffer of `capacity` bytes, the record at its start, the rest marked.
struct Buffer {
    explicit Buffer(std::size_t capacity) : bytes(capacity, kUntouched) {}
    FpdConnStats* Record() { return reinterpret_cast<FpdConnStats*>(bytes.data()); }
    bool UntouchedFrom(std::size_t at) const
    {
        for (std::size_t i = at; i < bytes.size(); ++i)
            if (bytes[i] != kUntouched) return false;
        return true;
    }
    std::vector<uint8_t> bytes;
};

TEST_F(ConnStatsTest, TheRecordIsFilledAsFarAsTheCallerKnowsIt)
{
    struct Case {
        uint32_t size;
        uint32_t filled;  // what nSize says
    };
    const uint32_t full = sizeof(FpdConnStats);
    for (const Case c : {Case{8, 8}, Case{12, 12}, Case{16, 16}, Case{full - 8, full - 8}, Case{full, full},
                         Case{full + 24, full}}) {
        SCOPED_TRACE(c.size);
        Buffer buffer(full + 32);
        ASSERT_EQ(GetFpdConnectionStats(connection, buffer.Record(), c.size), CONN_OK);
        uint32_t nSize;
        std::memcpy(&nSize, buffer.bytes.data(), 4);
        EXPECT_EQ(nSize, c.filled);
        EXPECT_TRUE(buffer.UntouchedFrom(c.filled)) << "a byte written beyond the size given";
        // A fresh connection has counted nothing.
        for (uint32_t i = 4; i < c.filled; ++i) EXPECT_EQ(buffer.bytes[i], 0) << "byte " << i;
    }
}

TEST_F(ConnStatsTest, NullsAndSizesShorterThanTheHeaderAreRefusedUntouched)
{
    Buffer buffer(sizeof(FpdConnStats));
    for (uint32_t size : {0u, 4u, 7u}) {
        EXPECT_EQ(GetFpdConnectionStats(connection, buffer.Record(), size), CONN_ERR_PARAM) << size;
    }
    EXPECT_EQ(GetFpdConnectionStats(connection, nullptr, sizeof(FpdConnStats)), CONN_ERR_PARAM);
    EXPECT_EQ(GetFpdConnectionStats(nullptr, buffer.Record(), sizeof(FpdConnStats)), CONN_ERR_PARAM);
    EXPECT_TRUE(buffer.UntouchedFrom(0));
}

TEST_F(ConnStatsTest, TheBytesAClearThrowsAwayAreCounted)
{
    d2xx::sim::SimDevice device = AttachDetector();
    ASSERT_EQ(Open(Standard()), CONN_OK);  // no handler: nothing is consumed but by Clear
    const std::vector<uint8_t> bytes(1000, 0x42);
    ASSERT_EQ(device.Push(bytes.data(), bytes.size()), bytes.size());
    ASSERT_TRUE(WaitFor([&] { return device.QueuedBytes() == 0; }));
    connection->Clear();  // stops the receive worker first: every byte read is in the ring
    FpdConnStats stats{};
    EXPECT_TRUE(WaitFor([&] {
        EXPECT_EQ(GetFpdConnectionStats(connection, &stats, sizeof stats), CONN_OK);
        return stats.nDiscardedBytes == 1000;
    })) << stats.nDiscardedBytes;
    EXPECT_EQ(stats.nDroppedBytes, 0u);
    EXPECT_EQ(stats.nDeliveredPackets, 0u);
}

}  // namespace
}  // namespace fpdtest
