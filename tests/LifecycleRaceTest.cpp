// Ending a connection while its callbacks and other threads still act on it: a Clear that meets a
// Close, from the handler or from another thread, restarts no worker and waits on no stop; a Close
// with a backlog in the ring ends the dispatcher's pass at the next packet.

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FaultProbes.h"
#include "SoakWatchdog.h"
#include "support/ConnectionFixture.h"
#include "support/TestFraming.h"

using d2xx::sim::Fn;

namespace fpdtest {
namespace {

using Clock = std::chrono::steady_clock;

// A deadlock fails the test through the watchdog instead of hanging ctest.
constexpr std::chrono::seconds kCallLimit(60);

// On the dispatch thread: whether a Stop has asked this worker to end.
bool StopRequestedHere() { return boost::this_thread::interruption_requested(); }

class LifecycleRaceTest : public ConnectionFixture {
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        watchdog.emplace(kCallLimit);
        device.emplace(AttachDetector());
    }

    void TearDown() override
    {
        watchdog.reset();
        ConnectionFixture::TearDown();
    }

    void PushPackets(uint32_t first, uint32_t count)
    {
        const std::vector<uint8_t> stream = MakeStream(first, count, 1000, 1000);
        ASSERT_EQ(device->Push(stream.data(), stream.size()), stream.size());
    }

    std::optional<SoakWatchdog> watchdog;
    std::optional<d2xx::sim::SimDevice> device;
};

// Holds its first delivery until the dispatcher is asked to stop (Close asks once the link monitor
// and the receive worker are stopped), then runs `inClose` there: inside Close's wait for this
// very thread.
class CloseProbeHandler : public TestHandler {
public:
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        TestHandler::OnPacketReceived(packet, length, reserved);
        if (!armed.exchange(false)) return;
        entered = true;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        while (!StopRequestedHere() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopSeen = StopRequestedHere();
        inClose();
    }

    std::function<void()> inClose;
    std::atomic<bool> armed{true};
    std::atomic<bool> entered{false};
    std::atomic<bool> stopSeen{false};
};

enum class Closer { Close, Destroy, Reopen };
enum class ClearFrom { TheCallback, AnotherThread };

struct RaceCase {
    const char* name;
    Closer closer;
    ClearFrom from;
};

void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.name; }

class ClearDuringCloseTest : public LifecycleRaceTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(ClearDuringCloseTest, RestartsNoWorkerAndWaitsOnNoStop)
{
    const RaceCase& c = GetParam();
    CloseProbeHandler handler;
    IFpdConnection* const cleared = connection;  // the fixture's pointer goes null with Destroy
    std::atomic<bool> clearReturned{false};
    std::atomic<bool> clearReturnedInsideClose{false};
    std::atomic<bool> clearNow{false};
    // Joins on every way out, so that a failed assertion ends the test rather than the process.
    struct OtherThread {
        std::atomic<bool>& go;
        std::thread thread;
        ~OtherThread()
        {
            go = true;
            if (thread.joinable()) thread.join();
        }
    } other{clearNow, {}};
    if (c.from == ClearFrom::TheCallback) {
        handler.inClose = [&] {
            cleared->Clear();
            clearReturned = true;
            clearReturnedInsideClose = true;
        };
    } else {
        // The callback keeps Close waiting until the other thread's Clear is through, or gives up.
        handler.inClose = [&] {
            clearNow = true;
            clearReturnedInsideClose = WaitFor([&] { return clearReturned.load(); }, std::chrono::seconds(5));
        };
    }
    ASSERT_EQ(Open(Standard(), &handler), CONN_OK);
    if (c.from == ClearFrom::AnotherThread) {
        other.thread = std::thread([&] {
            while (!clearNow) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cleared->Clear();
            clearReturned = true;
        });
    }
    PushPackets(0, 1);
    EXPECT_TRUE(WaitFor([&] { return handler.entered.load(); }));

    SoakWatchdog::Actor& closer = watchdog->Add("the closing thread");
    switch (c.closer) {
    case Closer::Close:
        closer.Watch("Close", [&] { connection->Close(); });
        break;
    case Closer::Destroy:
        closer.Watch("DestroyFpdConnectionObj", [&] { DestroyFpdConnectionObj(connection); });
        connection = nullptr;
        break;
    case Closer::Reopen:
        closer.Watch("Open", [&] { EXPECT_EQ(Open(Standard(), &handler), CONN_OK); });
        break;
    }
    clearNow = true;  // should the callback never have run
    if (other.thread.joinable()) other.thread.join();

    EXPECT_TRUE(handler.stopSeen) << "the callback ran inside Close's stop of the dispatcher";
    EXPECT_TRUE(clearReturned);
    EXPECT_TRUE(clearReturnedInsideClose) << "Clear waited for the stop it met";
    if (c.closer == Closer::Reopen) {
        EXPECT_EQ(connection->GetState(), CONN_STATE_CONNECTED);
        PushPackets(1, 2);
        EXPECT_TRUE(WaitFor([&] { return handler.packets == 3; })) << "the reopened connection delivers";
        for (const std::string& call : CallsAfterClose("h1")) {
            const bool onClosed = call.find("(h1)") != std::string::npos || call.find("(h1,") != std::string::npos;
            EXPECT_FALSE(onClosed) << call << ": a worker ran on behind the device's close";
        }
    } else {
        // Ten receive passes' time: a receive worker restarted behind Close would poll meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(CallsAfterClose("h1"), std::vector<std::string>{}) << "a worker ran on behind Close";
    }
}

const RaceCase kRaces[] = {
    {"CloseWithClearFromTheCallback", Closer::Close, ClearFrom::TheCallback},
    {"CloseWithClearFromAnotherThread", Closer::Close, ClearFrom::AnotherThread},
    {"DestroyWithClearFromTheCallback", Closer::Destroy, ClearFrom::TheCallback},
    {"DestroyWithClearFromAnotherThread", Closer::Destroy, ClearFrom::AnotherThread},
    {"ReopenWithClearFromTheCallback", Closer::Reopen, ClearFrom::TheCallback},
    {"ReopenWithClearFromAnotherThread", Closer::Reopen, ClearFrom::AnotherThread},
};

INSTANTIATE_TEST_SUITE_P(Races, ClearDuringCloseTest, ::testing::ValuesIn(kRaces),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes a millisecond over every packet, and notes the deliveries that began after the dispatcher
// was asked to stop.
class SlowHandler : public TestHandler {
public:
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        if (StopRequestedHere()) ++afterStop;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        TestHandler::OnPacketReceived(packet, length, reserved);
    }
    std::atomic<uint64_t> afterStop{0};
};

TEST_F(LifecycleRaceTest, CloseWithABacklogEndsTheDispatchPassAtTheNextPacket)
{
    SlowHandler handler;
    ASSERT_EQ(Open(Standard(), &handler), CONN_OK);
    constexpr uint32_t kBacklog = 3000;  // 3 s of the handler's time
    PushPackets(0, kBacklog);
    ASSERT_TRUE(WaitFor([&] { return device->QueuedBytes() == 0 && handler.packets >= 5; }));

    SoakWatchdog::Actor& closer = watchdog->Add("the closing thread");
    closer.Watch("Close", [&] { connection->Close(); });
    EXPECT_LE(handler.afterStop.load(), 1u) << "only a delivery that began as the stop came";
    EXPECT_LT(handler.packets.load(), kBacklog) << "the backlog was not drained first";
    EXPECT_EQ(handler.gaps.load(), 0u);
    EXPECT_EQ(handler.contractBroken.load(), 0u);
}

}  // namespace
}  // namespace fpdtest
