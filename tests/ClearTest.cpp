// Clear: what was received and not delivered is thrown away, from any thread, while the link
// monitor may act on the receive worker at the same time.

#include <gmock/gmock.h>

#include <optional>

#include "support/ConnectionFixture.h"
#include "support/LoopingThread.h"
#include "support/TestFraming.h"

using d2xx::sim::Fn;

namespace fpdtest {
namespace {

// Takes its time over every packet, so that a backlog builds up in the ring.
class SlowHandler : public TestHandler {
public:
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        TestHandler::OnPacketReceived(packet, length, reserved);
        if (clearAt >= 0 && packets == static_cast<uint64_t>(clearAt)) connection->Clear();
    }
    IFpdConnection* connection = nullptr;
    int clearAt = -1;  // clears from inside the callback after this many packets
    std::atomic<bool> hold{false};  // the callback waits while set
};

class ClearTest : public ConnectionFixture {
protected:
    // A held callback is let go before the connection closes, also after a failed assertion.
    void TearDown() override
    {
        if (slow != nullptr) slow->hold = false;
        ConnectionFixture::TearDown();
    }

    SlowHandler& MakeSlowHandler()
    {
        slow = &MakeHandler<SlowHandler>();
        return *slow;
    }

    void OpenWith(IFpdPacketHandler* handler)
    {
        device.emplace(AttachDetector());
        ASSERT_EQ(Open(Standard(), handler), CONN_OK);
    }

    // Packets first..first+count-1 of 1000 bytes, all in the driver queue at once.
    void PushPackets(uint32_t first, uint32_t count)
    {
        const std::vector<uint8_t> stream = MakeStream(first, count, 1000, 1000);
        ASSERT_EQ(device->Push(stream.data(), stream.size()), stream.size());
    }

    std::optional<d2xx::sim::SimDevice> device;
    SlowHandler* slow = nullptr;
};

TEST_F(ClearTest, BytesInTheRingAtTheCallAreNeverDelivered)
{
    SlowHandler& handler = MakeSlowHandler();
    OpenWith(&handler);
    PushPackets(0, 500);
    ASSERT_TRUE(WaitFor([&] { return device->QueuedBytes() == 0 && handler.packets >= 5; }));
    bus().ClearJournal();
    connection->Clear();
    const std::size_t deliveredBefore = handler.packets;
    ASSERT_LT(deliveredBefore, 400u) << "the backlog is still in the ring";

    PushPackets(1000, 10);
    ASSERT_TRUE(WaitFor([&] { return handler.packets == deliveredBefore + 10; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<uint32_t> sequences = handler.Sequences();
    ASSERT_EQ(sequences.size(), deliveredBefore + 10);
    for (std::size_t i = 0; i < deliveredBefore; ++i) EXPECT_EQ(sequences[i], i);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(sequences[deliveredBefore + i], 1000 + i);

    // The connection itself is untouched.
    EXPECT_EQ(connection->GetState(), CONN_STATE_CONNECTED);
    EXPECT_EQ(CountCalls(Fn::Close) + CountCalls(Fn::OpenEx), 0u);
    EXPECT_TRUE(LogHas("Clear()"));
}

TEST_F(ClearTest, FromInsideTheHandlerItDropsTheRestOnceTheCallbackReturns)
{
    SlowHandler& handler = MakeSlowHandler();
    handler.connection = connection;
    handler.clearAt = 5;
    handler.hold = true;
    OpenWith(&handler);
    PushPackets(0, 200);
    ASSERT_TRUE(WaitFor([&] { return device->QueuedBytes() == 0; }));  // all of it in the ring
    handler.hold = false;
    ASSERT_TRUE(WaitFor([&] { return handler.packets >= 5; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PushPackets(300, 3);
    ASSERT_TRUE(WaitFor([&] { return handler.packets == 8; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(handler.Sequences(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 300, 301, 302}));
    connection->Close();  // still in bounded time
}

TEST_F(ClearTest, BeforeOpenItStartsTheWorkersQuietly)
{
    connection->Clear();
    connection->Clear();
    EXPECT_TRUE(WaitFor([] { return CountCalls(Fn::GetQueueStatus) > 2; })) << "the receive worker runs";
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
    // Opening then restarts everything cleanly.
    TestHandler& handler = MakeHandler<TestHandler>();
    OpenWith(&handler);
    PushPackets(0, 3);
    ASSERT_TRUE(WaitFor([&] { return handler.packets == 3; }));
}

TEST_F(ClearTest, RacingTheLinkMonitorLeavesTheReceiverRunningExactlyWhenConnected)
{
    TestHandler& handler = MakeHandler<TestHandler>();
    OpenWith(&handler);
    LoopingThread clearer([&] {
        connection->Clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return true;
    });
    for (int cycle = 0; cycle < 2; ++cycle) {
        device->Unplug();
        ASSERT_TRUE(WaitFor([&] { return connection->GetState() == CONN_STATE_LOST; }));
        device->Replug();
        ASSERT_TRUE(WaitFor([&] { return connection->GetState() == CONN_STATE_CONNECTED; }));
    }
    device->Unplug();
    ASSERT_TRUE(WaitFor([&] { return connection->GetState() == CONN_STATE_LOST; }));
    // Lost: the receiver stays stopped however often Clear runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    bus().ClearJournal();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(CountCalls(Fn::GetQueueStatus), 0u);
    device->Replug();
    ASSERT_TRUE(WaitFor([&] { return connection->GetState() == CONN_STATE_CONNECTED; }));
    clearer.Stop();
    const uint64_t before = handler.packets;
    PushPackets(0, 3);
    ASSERT_TRUE(WaitFor([&] { return handler.packets == before + 3; }));
}

}  // namespace
}  // namespace fpdtest
