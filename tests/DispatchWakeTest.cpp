// The dispatcher waits for the receive worker's signal instead of looking at the ring on a timer:
// an incomplete packet is offered again when bytes arrive, and not over and over meanwhile.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace fpdtest
