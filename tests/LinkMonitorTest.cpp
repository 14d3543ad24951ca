// The link monitor on the simulated bus: a silent, unplugged detector is noticed, closed and
// reported; a replugged one is reopened and reported; a streaming one is never probed.

#include <gmock/gmock.h>

#include <optional>

#include "os/Clock.h"
#include "support/ConnectionFixture.h"
#include "support/TestFraming.h"

using d2xx::sim::Fn;
using Clock = std::chrono::steady_clock;

namespace fpdtest {
namespace {

class LinkMonitorTest : public ConnectionFixture {
protected:
    void OpenWith(IFpdPacketHandler* handler)
    {
        device.emplace(AttachDetector());
        ASSERT_EQ(Open(Standard(), handler), CONN_OK);
    }

    // Streams small packets every few milliseconds until the returned guard ends.
    struct Stream {
        explicit Stream(d2xx::sim::SimDevice& device)
        {
            uint32_t sequence = 0;
            device.StartSource(200000, 1000, [sequence](uint8_t* block, std::size_t size) mutable {
                std::vector<uint8_t> packet;
                AppendPacket(packet, sequence++, static_cast<uint32_t>(size));
                std::memcpy(block, packet.data(), size);
            });
            this->device = &device;
        }
        ~Stream() { device->StopSource(); }
        d2xx::sim::SimDevice* device;
    };

    std::optional<d2xx::sim::SimDevice> device;
};

// Notes what the journal held when it was told of each state.
class WatchingHandler : public TestHandler {
public:
    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override
    {
        if (state == CONN_STATE_LOST) {
            lostAt = Clock::now();
            stateSeen = connection->GetState();
            const std::size_t polls = ConnectionFixtureAccess::CountPolls();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            receiverRanAfterNotice = ConnectionFixtureAccess::CountPolls() > polls;
            closedBeforeNotice = ConnectionFixtureAccess::Closes() > 0;
        }
        TestHandler::OnConnectionStateChanged(state, reserved);
    }

    struct ConnectionFixtureAccess {
        static std::size_t CountPolls()
        {
            std::size_t n = 0;
            for (const auto& call : d2xx::sim::SimBus::Instance().Journal()) n += call.fn == Fn::GetQueueStatus;
            return n;
        }
        static std::size_t Closes()
        {
            std::size_t n = 0;
            for (const auto& call : d2xx::sim::SimBus::Instance().Journal()) n += call.fn == Fn::Close;
            return n;
        }
    };

    IFpdConnection* connection = nullptr;
    Clock::time_point lostAt;
    int stateSeen = -1;
    bool receiverRanAfterNotice = false;
    bool closedBeforeNotice = true;
};

TEST_F(LinkMonitorTest, UnplugIsNoticedAndReplugReopens)
{
    WatchingHandler handler;
    handler.connection = connection;
    OpenWith(&handler);
    // Half a packet stays in the ring; the return must throw it away.
    std::vector<uint8_t> bytes;
    AppendPacket(bytes, 1, 3000);
    ASSERT_EQ(device->Push(bytes.data(), 1000), 1000u);
    ASSERT_TRUE(WaitFor([&] { return handler.parses > 0; }));
    const Clock::time_point lastBytes = Clock::now();
    bus().ClearJournal();
    device->Unplug();

    ASSERT_TRUE(WaitFor([&] { return !handler.States().empty(); }));
    const auto detection = handler.lostAt - lastBytes;
    EXPECT_GT(detection, std::chrono::milliseconds(450));
    EXPECT_LT(detection, std::chrono::seconds(4));
    EXPECT_EQ(handler.stateSeen, CONN_STATE_LOST) << "the state is stored before the handler hears of it";
    EXPECT_TRUE(handler.receiverRanAfterNotice) << "the receiver stops after the notification";
    EXPECT_FALSE(handler.closedBeforeNotice) << "the device closes after the notification";
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_TRUE(LogHas("FT_GetDeviceInfo, status = 4, sn = "));
    EXPECT_TRUE(LogHas("Device disconnected!"));
    // Closed, and no longer polled.
    ASSERT_TRUE(WaitFor([&] { return CountCalls(Fn::Close) == 1; }));
    EXPECT_EQ(bus().OpenHandleCount(), 0u);
    const std::size_t polls = CountCalls(Fn::GetQueueStatus);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(CountCalls(Fn::GetQueueStatus), polls);

    device->Replug();
    ASSERT_TRUE(WaitFor([&] { return connection->GetState() == CONN_STATE_CONNECTED; }));
    EXPECT_TRUE(LogHas("Device connected!"));
    EXPECT_EQ(handler.States(), (std::vector<std::pair<int32_t, uint32_t>>{{CONN_STATE_LOST, 0}, {CONN_STATE_CONNECTED, 0}}));
    // The rest of the old packet is no packet any more; a new one arrives.
    ASSERT_EQ(device->Push(bytes.data() + 1000, 2000), 2000u);
    std::vector<uint8_t> fresh;
    AppendPacket(fresh, 2, 100);
    ASSERT_EQ(device->Push(fresh.data(), fresh.size()), fresh.size());
    ASSERT_TRUE(WaitFor([&] { return handler.packets == 1; }));
    EXPECT_EQ(handler.Sequences(), std::vector<uint32_t>{2});
}

TEST_F(LinkMonitorTest, AFailedReopeningIsRetriedAtEachCheck)
{
    OpenWith(nullptr);  // no handler: handled the same, without notifications
    device->Unplug();
    ASSERT_TRUE(WaitFor([&] { return connection->GetState() == CONN_STATE_LOST; }));
    bus().ClearJournal();
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const std::size_t attempts = CountCalls(Fn::CreateDeviceInfoList);
    EXPECT_GE(attempts, 2u);
    EXPECT_LE(attempts, 5u);
    EXPECT_EQ(connection->GetState(), CONN_STATE_LOST);
    device->Replug();
    ASSERT_TRUE(WaitFor([&] { return connection->IsConnected(); }));
}

TEST_F(LinkMonitorTest, AStreamingDetectorIsNeverProbedEvenAcrossTheTickWrap)
{
    os::SetTickCountForTesting(0xFFFFFFFFu - 1500);
    OpenWith(nullptr);
    Stream stream(*device);
    bus().ClearJournal();
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(CountCalls(Fn::GetDeviceInfo), 0u);
    EXPECT_LT(os::TickCount(), 0x80000000u) << "the counter wrapped during the test";
    EXPECT_TRUE(connection->IsConnected());
}

TEST_F(LinkMonitorTest, ASilentAttachedDetectorIsProbedAboutOnceASecond)
{
    OpenWith(nullptr);
    bus().ClearJournal();
    std::this_thread::sleep_for(std::chrono::milliseconds(4200));
    const std::size_t probes = CountCalls(Fn::GetDeviceInfo);
    EXPECT_GE(probes, 2u);
    EXPECT_LE(probes, 5u);
    EXPECT_EQ(connection->GetState(), CONN_STATE_CONNECTED);
}

TEST_F(LinkMonitorTest, AfterCloseNothingChanges)
{
    TestHandler handler;
    OpenWith(&handler);
    connection->Close();
    device->Unplug();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    device->Replug();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(connection->GetState(), CONN_STATE_CLOSED);
    EXPECT_TRUE(handler.States().empty());
}

}  // namespace
}  // namespace fpdtest
