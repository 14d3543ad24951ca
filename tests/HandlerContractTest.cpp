// A packet handler that breaks its contract, while the detector streams at full rate: the
// connection still sends, lists, clears and stays connected, and Close returns in bounded time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "FaultProbes.h"
#include "os/Clock.h"
#include "support/BrokenHandler.h"
#include "support/ConnectionFixture.h"
#include "support/TickCountControl.h"

namespace fpdtest {
namespace {

struct ContractCase {
    const char* name;
    Breach breach;
    bool backsUp;  // nothing is consumed: the ring fills, and the receiver holds the detector off
};

void PrintTo(const ContractCase& c, std::ostream* out) { *out << c.name; }

class HandlerContractTest : public ConnectionFixture, public ::testing::WithParamInterface<ContractCase> {
protected:
    static constexpr std::size_t kQueueBytes = 256 * 1024;

    template <class Action>
    static std::chrono::steady_clock::duration Timed(Action&& action)
    {
        const auto start = std::chrono::steady_clock::now();
        action();
        return std::chrono::steady_clock::now() - start;
    }
};

TEST_P(HandlerContractTest, TheConnectionStaysResponsiveAndClosesInBoundedTime)
{
    const ContractCase& c = GetParam();
    BrokenHandler& handler = MakeHandler<BrokenHandler>(c.breach);
    d2xx::sim::SimDevice device = AttachDetector();
    device.SetQueueCapacity(kQueueBytes);
    device.StartSource(40e6, 16384, [](uint8_t* block, std::size_t size) { std::memset(block, 0xA5, size); });
    ASSERT_EQ(Open(Standard(), &handler), CONN_OK);

    ASSERT_TRUE(WaitFor([&] { return handler.offers > 100; }));
    if (c.backsUp) {
        // The ring is full and the driver's queue with it.
        ASSERT_TRUE(WaitFor([&] { return device.QueuedBytes() == kQueueBytes; }, std::chrono::seconds(30)));
    } else {
        const uint64_t streamed = device.SourceBytes();
        ASSERT_TRUE(WaitFor([&] { return device.SourceBytes() > streamed + 8 * kQueueBytes; }));
        EXPECT_EQ(handler.beyondOffer.load(), 0u) << "a delivery is cut to the offer";
    }

    const std::vector<uint8_t> command(1000, 0x5A);
    EXPECT_EQ(connection->Send(command.data(), static_cast<int>(command.size())), 1000);
    EXPECT_EQ(device.TakeWritten(), command);
    FpdDeviceEntry entries[2] = {};
    int32_t count = 2;
    EXPECT_EQ(connection->EnumDevices(entries, &count), CONN_OK);
    EXPECT_EQ(count, 1);
    EXPECT_LT(Timed([&] { connection->Clear(); }), std::chrono::seconds(5));
    if (c.backsUp) {
        // Clear emptied the ring, so the receiver drains the queue again before it backs up anew.
        EXPECT_TRUE(WaitFor([&] { return device.QueuedBytes() < kQueueBytes; }));
    }
    // The detector falls silent, for long as far as the link monitor can tell, and its next check
    // probes the device and finds it there.
    device.StopSource();
    if (!c.backsUp) {
        ASSERT_TRUE(WaitFor([&] { return device.QueuedBytes() == 0; }));
    }
    TickCountControl ticks;
    ticks.Set(os::TickCount() + 10000);
    EXPECT_TRUE(WaitFor([] {
        const std::vector<std::string> calls = Calls();
        return std::find(calls.begin(), calls.end(), "FT_GetDeviceInfo(h1) = 0") != calls.end();
    }));
    EXPECT_EQ(connection->GetState(), CONN_STATE_CONNECTED);
    EXPECT_EQ(handler.stateChanges.load(), 0u);

    EXPECT_LT(Timed([&] { connection->Close(); }), std::chrono::seconds(5));
    EXPECT_EQ(bus().OpenHandleCount(), 0u);
    EXPECT_TRUE(NamedMutexIsFree());
    const uint64_t offers = handler.offers;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(handler.offers.load(), offers) << "no offer after Close";
}

const ContractCase kBreaches[] = {
    // Each byte is delivered once as a packet of length 0 and then dropped: the stream moves on.
    {"ZeroLength", Breach::ZeroLength, false},
    {"BeyondTheOffer", Breach::BeyondTheOffer, false},
    {"IncompleteForever", Breach::IncompleteForever, true},
};

INSTANTIATE_TEST_SUITE_P(Breaches, HandlerContractTest, ::testing::ValuesIn(kBreaches),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fpdtest
