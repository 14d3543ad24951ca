// The dispatcher waits for the receive worker's signal instead of looking at the ring on a timer:
// an incomplete packet is offered again when bytes arrive, and not over and over meanwhile; a lone
// packet and a discard request wake it at once, not at its idle time-out of 100 ms.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "support/ConnectionFixture.h"
#include "support/TestFraming.h"

namespace fpdtest {
namespace {

class DispatchWakeTest : public ConnectionFixture {
protected:
    void TearDown() override
    {
        connection->Close();  // before the handler goes
        ConnectionFixture::TearDown();
    }

    TestHandler handler;
};

TEST_F(DispatchWakeTest, AnIncompletePacketIsOfferedAgainWhenBytesArriveAndNotMeanwhile)
{
    d2xx::sim::SimDevice device = AttachDetector();
    ASSERT_EQ(Open(Standard(), &handler), CONN_OK);
    std::vector<uint8_t> packet;
    AppendPacket(packet, 7, 3000);
    ASSERT_EQ(device.Push(packet.data(), 1000), 1000u);
    ASSERT_TRUE(WaitFor([&] { return handler.parses >= 1; }));

    const uint64_t offered = handler.parses;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto idleMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // A timer of 2 ms would have offered it some 50 times by now; a wait for bytes, with a time-out
    // in case a signal never comes, once or twice.
    EXPECT_LE(handler.parses.load() - offered, static_cast<uint64_t>(2 + idleMs / 50));

    ASSERT_EQ(device.Push(packet.data() + 1000, 1000), 1000u);
    EXPECT_TRUE(WaitFor([&] { return handler.parses > offered + 1; })) << "offered again with the new bytes";
    EXPECT_EQ(handler.packets.load(), 0u);
    ASSERT_EQ(device.Push(packet.data() + 2000, 1000), 1000u);
    EXPECT_TRUE(WaitFor([&] { return handler.packets == 1; }));
    EXPECT_EQ(handler.Sequences(), std::vector<uint32_t>{7});
}

using Clock = std::chrono::steady_clock;

// The receive worker publishes a block before it signals: the dispatcher woken for a packet with
// nothing behind it finds it there, instead of finding nothing and waiting for the time-out. Each
// 60,000-byte packet takes the receive worker long enough to copy that a signal sent before the
// copy would come first.
TEST_F(DispatchWakeTest, LonePacketsAreDeliveredWithoutWaitingForTheIdleTimeOut)
{
    d2xx::sim::SimDevice device = AttachDetector();
    ASSERT_EQ(Open(Standard(), &handler), CONN_OK);
    Clock::duration slowest{};
    for (uint32_t sequence = 0; sequence < 20; ++sequence) {
        std::vector<uint8_t> packet;
        AppendPacket(packet, sequence, 60000);
        const Clock::time_point pushed = Clock::now();
        ASSERT_EQ(device.Push(packet.data(), packet.size()), packet.size());
        ASSERT_TRUE(WaitFor([&] { return handler.packets == sequence + 1; }));
        slowest = std::max(slowest, Clock::now() - pushed);
    }
    EXPECT_LT(slowest, std::chrono::milliseconds(50)) << "a lone packet waited for the dispatcher's time-out";
    EXPECT_EQ(handler.gaps.load(), 0u);
}

// A discard request wakes the dispatcher, so a Clear on an idle connection, which returns once the
// dispatcher has dropped what was unread, waits for no time-out either: ten in a row would take
// about a second if each waited for one.
TEST_F(DispatchWakeTest, AnIdleClearWaitsForNoTimeOut)
{
    d2xx::sim::SimDevice device = AttachDetector();
    ASSERT_EQ(Open(Standard(), &handler), CONN_OK);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 10; ++i) connection->Clear();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
}

}  // namespace
}  // namespace fpdtest
