// The link monitor on the simulated bus: a silent, unplugged detector is noticed, closed and
// reported; a replugged one is reopened and reported; a streaming one is never probed.

#include <gmock/gmock.h>

#include <optional>

#include "FaultProbes.h"
#include "os/Clock.h"
#include "support/ConnectionFixture.h"
#include "support/TestFraming.h"
#include "support/TickCountControl.h"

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
    TickCountControl ticks;  // put back once the connection is gone
};

// Notes what the journal held when it was told of each state.
class WatchingHandler : public TestHandler {
public:
    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override
    {
        if (state == CONN_STATE_LOST) {
            stateSeen = connection->GetState();
            closedBeforeNotice = ConnectionFixtureAccess::Closes() > 0;
            // The receiver, stopped only after the notification, polls on meanwhile.
            const std::size_t polls = ConnectionFixtureAccess::CountPolls();
            receiverRanAfterNotice = WaitFor([&] { return ConnectionFixtureAccess::CountPolls() > polls; });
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
    int stateSeen = -1;
    bool receiverRanAfterNotice = false;
    bool closedBeforeNotice = true;
};

TEST_F(LinkMonitorTest, UnplugIsNoticedAndReplugReopens)
{
    WatchingHandler& handler = MakeHandler<WatchingHandler>();
    handler.connection = connection;
    OpenWith(&handler);
    // Half a packet stays in the ring; the return must throw it away.
    std::vector<uint8_t> bytes;
    AppendPacket(bytes, 1, 3000);
    ASSERT_EQ(device->Push(bytes.data(), 1000), 1000u);
    ASSERT_TRUE(WaitFor([&] { return handler.parses > 0; }));
    bus().ClearJournal();
    // Silent for long as far as the monitor can tell, without the wait; which silence counts is
    // ASilentDetectorIsProbedOnlyPastHalfASecondOfSilence's.
    ticks.Set(os::TickCount() + 10000);
    device->Unplug();

    ASSERT_TRUE(WaitFor([&] { return !handler.States().empty(); }));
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

// A probe that answers, but for another chip, has lost the detector too.
TEST_F(LinkMonitorTest, AProbeAnsweringWithAnotherSerialNumberIsALoss)
{
    TestHandler& handler = MakeHandler<TestHandler>();
    OpenWith(&handler);
    bus().InjectFault(Fn::GetDeviceInfo, d2xx::sim::Fault{FT_OK, {}, "FT9OTHER"});
    ticks.Set(os::TickCount() + 10000);
    ASSERT_TRUE(WaitFor([&] { return !handler.States().empty(); }));
    EXPECT_EQ(handler.States().front(), (std::pair<int32_t, uint32_t>{CONN_STATE_LOST, 0}));
    EXPECT_TRUE(LogHas("FT_GetDeviceInfo, status = 0, sn = FT9OTHER"));
    EXPECT_TRUE(LogHas("Device disconnected!"));
    // The device is still there, so the next check reopens it.
    ASSERT_TRUE(WaitFor([&] { return connection->GetState() == CONN_STATE_CONNECTED; }));
    EXPECT_EQ(CountCalls(Fn::OpenEx), 2u);
}

TEST_F(LinkMonitorTest, AFailedReopeningIsRetriedAtEachCheck)
{
    OpenWith(nullptr);  // no handler: handled the same, without notifications
    device->Unplug();
    ASSERT_TRUE(WaitFor([&] { return connection->GetState() == CONN_STATE_LOST; }));
    bus().ClearJournal();
    const Clock::time_point cleared = Clock::now();
    ASSERT_TRUE(WaitFor([] { return CountCalls(Fn::CreateDeviceInfoList) >= 2; }));
    // One attempt a check, not more: checks are ten rounds of 100 ms apart, and a slower machine
    // only spaces them further.
    EXPECT_GE(Clock::now() - cleared, std::chrono::milliseconds(1000));
    EXPECT_EQ(connection->GetState(), CONN_STATE_LOST);
    device->Replug();
    ASSERT_TRUE(WaitFor([&] { return connection->IsConnected(); }));
}

TEST_F(LinkMonitorTest, AStreamingDetectorIsNeverProbedEvenAcrossTheTickWrap)
{
    ticks.Set(0xFFFFFFFFu - 1500);
    OpenWith(nullptr);
    Stream stream(*device);
    bus().ClearJournal();
    // Waiting for nothing to happen: two checks pass meanwhile, and the counter wraps between them.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(CountCalls(Fn::GetDeviceInfo), 0u);
    EXPECT_LT(os::TickCount(), 0x80000000u) << "the counter wrapped during the test";
    EXPECT_TRUE(connection->IsConnected());
}

// The counter held still, so that the silence is what the test makes it: 450 ms, then 550 ms,
// across the counter's wrap. Each side keeps 50 ms for the holding thread's own delays.
TEST_F(LinkMonitorTest, ASilentDetectorIsProbedOnlyPastHalfASecondOfSilence)
{
    constexpr uint32_t kOpenedAt = 0xFFFFFFFFu - 499;
    ticks.Hold(kOpenedAt);
    OpenWith(nullptr);
    bus().ClearJournal();
    ticks.Hold(kOpenedAt + 450);
    // Past the first check, a second after Open; one the machine delays further tests nothing here.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(CountCalls(Fn::GetDeviceInfo), 0u) << "probed after 450 ms of silence";

    const Clock::time_point over = Clock::now();
    ticks.Hold(kOpenedAt + 550);
    ASSERT_TRUE(WaitFor([] { return CountCalls(Fn::GetDeviceInfo) >= 2; })) << "not probed after 550 ms of silence";
    // Probed at every check while the silence lasts, and only at checks, ten rounds of 100 ms apart.
    EXPECT_GE(Clock::now() - over, std::chrono::milliseconds(1000));
    for (const std::string& call : Calls()) {
        if (call.rfind("FT_GetDeviceInfo", 0) == 0) {
            EXPECT_EQ(call, "FT_GetDeviceInfo(h1) = 0");
        }
    }
    EXPECT_EQ(connection->GetState(), CONN_STATE_CONNECTED);
}

// Close ends every worker: the process has the threads it had before Open. (A monitor left running
// would change nothing visible otherwise: it finds the state closed.)
TEST_F(LinkMonitorTest, CloseLeavesNoWorkerRunning)
{
    // A sanitizer's runtime may start a helper thread of its own with the first thread created.
    std::thread([] {}).join();
    const std::size_t threadsBefore = ThreadCount();
    OpenWith(&MakeHandler<TestHandler>());
    EXPECT_EQ(ThreadCount(), threadsBefore + 3);
    connection->Close();
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == threadsBefore; })) << ThreadCount() - threadsBefore << " left";
}

}  // namespace
}  // namespace fpdtest
