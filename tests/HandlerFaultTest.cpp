// A packet handler with a kit's bugs: callbacks that throw, a Boost sleep inside a delivery while
// Close runs, complete packets of length 0 where no packet is, and a ParsePacket that returns true
// without setting its outputs. The process lives, the stream moves on, nothing is misframed, and
// the counters say what happened.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SoakWatchdog.h"
#include "os/Clock.h"
#include "support/ConnectionFixture.h"
#include "support/TestFraming.h"
#include "support/TickCountControl.h"

namespace fpdtest {
namespace {

using Clock = std::chrono::steady_clock;

class HandlerFaultTest : public ConnectionFixture {
protected:
    void OpenWith(IFpdPacketHandler* handler)
    {
        device.emplace(AttachDetector());
        ASSERT_EQ(Open(Standard(), handler), CONN_OK);
        ticks.Set(os::TickCount() + 1000);  // past an earlier test's throttled lines
    }

    void Push(const std::vector<uint8_t>& bytes) { ASSERT_EQ(device->Push(bytes.data(), bytes.size()), bytes.size()); }

    FpdConnStats Stats() const
    {
        FpdConnStats stats{};
        EXPECT_EQ(GetFpdConnectionStats(connection, &stats, sizeof stats), CONN_OK);
        return stats;
    }

    std::size_t LinesStartingWith(const std::string& prefix) const
    {
        std::size_t n = 0;
        for (const LogLine& line : Log()) n += line.text.rfind(prefix, 0) == 0;
        return n;
    }

    std::optional<d2xx::sim::SimDevice> device;
    TickCountControl ticks;
};

enum class Callback { ParsePacket, OnPacketReceived, OnConnectionStateChanged };

struct ThrowCase {
    const char* name;
    Callback callback;
    bool standard;       // a std::exception, whose what() the line carries
    const char* line;    // the `always` line
    uint32_t dropped;    // bytes dropped for it
};

void PrintTo(const ThrowCase& c, std::ostream* out) { *out << c.name; }

// Throws once, from the chosen callback: for packet 1, or the loss notification.
class ThrowingHandler final : public TestHandler {
public:
    explicit ThrowingHandler(const ThrowCase& c) : c(c) {}

    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        const bool found = TestHandler::ParsePacket(data, available, isComplete, packetLength);
        if (c.callback == Callback::ParsePacket && found && Sequence(data) == 1) Throw();
        return found;
    }
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        if (c.callback == Callback::OnPacketReceived && Sequence(packet) == 1) Throw();
        TestHandler::OnPacketReceived(packet, length, reserved);
    }
    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override
    {
        TestHandler::OnConnectionStateChanged(state, reserved);
        if (c.callback == Callback::OnConnectionStateChanged && state == CONN_STATE_LOST) Throw();
    }

    std::atomic<int> thrown{0};

private:
    static uint32_t Sequence(const uint8_t* packet)
    {
        uint32_t sequence;
        std::memcpy(&sequence, packet + 4, 4);
        return sequence;
    }

    void Throw()
    {
        if (thrown++ > 0) return;
        if (c.standard) throw std::runtime_error("frame table full");
        throw 42;
    }

    const ThrowCase c;
};

class ThrowingCallbackTest : public HandlerFaultTest, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(ThrowingCallbackTest, TheProcessLivesAndTheNextPacketsAreDelivered)
{
    const ThrowCase& c = GetParam();
    ThrowingHandler& handler = MakeHandler<ThrowingHandler>(c);
    OpenWith(&handler);
    std::vector<uint8_t> first;
    for (uint32_t s = 0; s < 3; ++s) AppendPacket(first, s, 100);
    Push(first);
    if (c.callback == Callback::OnConnectionStateChanged) {
        ASSERT_TRUE(WaitFor([&] { return handler.packets == 3; }));
        ticks.Set(os::TickCount() + 10000);  // the detector has been silent for long
        device->Unplug();
        ASSERT_TRUE(WaitFor([&] { return handler.thrown == 1; }));
        device->Replug();
        ASSERT_TRUE(WaitFor([&] { return connection->GetState() == CONN_STATE_CONNECTED; }));
        EXPECT_EQ(handler.States(), (std::vector<std::pair<int32_t, uint32_t>>{{CONN_STATE_LOST, 0}, {CONN_STATE_CONNECTED, 0}}));
    }
    std::vector<uint8_t> more;
    for (uint32_t s = 3; s < 6; ++s) AppendPacket(more, s, 100);
    Push(more);

    const std::vector<uint32_t> expected = c.callback == Callback::OnConnectionStateChanged
                                               ? std::vector<uint32_t>{0, 1, 2, 3, 4, 5}
                                               : std::vector<uint32_t>{0, 2, 3, 4, 5};
    ASSERT_TRUE(WaitFor([&] { return handler.Sequences().size() == expected.size(); }));
    EXPECT_EQ(handler.Sequences(), expected);
    EXPECT_EQ(handler.thrown.load(), 1);
    const FpdConnStats stats = Stats();
    EXPECT_EQ(stats.nHandlerExceptions, 1u);
    EXPECT_EQ(stats.nDroppedBytes, c.dropped);
    // A throwing OnPacketReceived was a delivery all the same.
    EXPECT_EQ(stats.nDeliveredPackets, c.callback == Callback::OnPacketReceived ? 6u : expected.size());
    EXPECT_EQ(LinesStartingWith("Packet handler's "), 1u);
    std::size_t always = 0;
    for (const LogLine& line : Log()) always += line.text == c.line && line.level == "ALWAYS";
    EXPECT_EQ(always, 1u) << c.line;
}

const ThrowCase kThrowCases[] = {
    // The throw counts as "no packet here": its first byte is dropped, and the rest, which begins no
    // packet, one by one after it.
    {"ParsePacket", Callback::ParsePacket, true, "Packet handler's ParsePacket() threw: frame table full", 100},
    {"OnPacketReceived", Callback::OnPacketReceived, false,
     "Packet handler's OnPacketReceived() threw: not a std::exception", 0},
    {"OnConnectionStateChanged", Callback::OnConnectionStateChanged, true,
     "Packet handler's OnConnectionStateChanged() threw: frame table full", 0},
};

INSTANTIATE_TEST_SUITE_P(Callbacks, ThrowingCallbackTest, ::testing::ValuesIn(kThrowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Waits inside a delivery with Boost's own sleep, an interruption point, and passes on whatever
// comes through it, as a handler does that cleans up and rethrows.
class BoostSleepingHandler final : public TestHandler {
public:
    static constexpr auto kSleep = std::chrono::milliseconds(300);

    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        TestHandler::OnPacketReceived(packet, length, reserved);
        if (sleeping.exchange(true)) return;
        const Clock::time_point start = Clock::now();
        try {
            boost::this_thread::sleep_for(boost::chrono::milliseconds(kSleep.count()));
        } catch (...) {
            ++exceptions;
            throw;
        }
        slept = Clock::now() - start;
        awake = true;
    }

    std::atomic<bool> sleeping{false};
    std::atomic<bool> awake{false};
    std::atomic<int> exceptions{0};
    Clock::duration slept{};  // read once `awake`
};

TEST_F(HandlerFaultTest, CloseInterruptsNoBoostWaitInsideACallback)
{
    BoostSleepingHandler& handler = MakeHandler<BoostSleepingHandler>();
    OpenWith(&handler);
    std::vector<uint8_t> bytes;
    AppendPacket(bytes, 0, 100);
    Push(bytes);
    ASSERT_TRUE(WaitFor([&] { return handler.sleeping.load(); }));
    // A worker whose interruption was swallowed never ends, and Close waits for it for ever.
    SoakWatchdog watchdog{std::chrono::seconds(20)};
    const Clock::time_point start = Clock::now();
    watchdog.Add("the test's thread").Watch("Close", [&] { connection->Close(); });
    const Clock::duration closing = Clock::now() - start;
    EXPECT_EQ(handler.exceptions.load(), 0) << "boost::thread_interrupted reached the handler";
    ASSERT_TRUE(handler.awake.load()) << "Close returned before the callback did";
    EXPECT_GE(handler.slept, BoostSleepingHandler::kSleep);
    EXPECT_LT(closing, BoostSleepingHandler::kSleep + std::chrono::milliseconds(200));
    EXPECT_EQ(Stats().nHandlerExceptions, 0u);
}

// Answers "a complete packet of no bytes" wherever no frame begins, as a handler might that means
// "nothing of mine here".
class ZeroForGarbageHandler final : public TestHandler {
public:
    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        if (data[0] == kSync) return TestHandler::ParsePacket(data, available, isComplete, packetLength);
        ++zeroAnswers;
        *isComplete = true;
        *packetLength = 0;
        return true;
    }
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        if (length == 0) {
            ++zeroDeliveries;
            return;
        }
        TestHandler::OnPacketReceived(packet, length, reserved);
    }

    std::atomic<uint64_t> zeroAnswers{0};
    std::atomic<uint64_t> zeroDeliveries{0};
};

TEST_F(HandlerFaultTest, ASecondZeroLengthAnswerAtOnePlaceDropsAByte)
{
    ZeroForGarbageHandler& handler = MakeHandler<ZeroForGarbageHandler>();
    OpenWith(&handler);
    std::vector<uint8_t> bytes(5, 0x00);
    for (uint32_t s = 0; s < 3; ++s) AppendPacket(bytes, s, 50);
    Push(bytes);
    ASSERT_TRUE(WaitFor([&] { return handler.packets == 3; })) << "the stream never moved past the garbage";
    EXPECT_EQ(handler.Sequences(), (std::vector<uint32_t>{0, 1, 2}));
    // Each of the 5 bytes: delivered once as a packet of length 0, then dropped at the second answer.
    EXPECT_EQ(handler.zeroDeliveries.load(), 5u);
    EXPECT_EQ(handler.zeroAnswers.load(), 10u);
    const FpdConnStats stats = Stats();
    EXPECT_EQ(stats.nZeroLengthPackets, 10u);
    EXPECT_EQ(stats.nDroppedBytes, 5u);
    EXPECT_EQ(stats.nDeliveredPackets, 8u);
    EXPECT_EQ(stats.nDeliveredBytes, 150u);
}

// Returns true without setting either output at the first offer of a byte that begins no frame,
// and false when offered it again.
class UnsetOutputsHandler final : public TestHandler {
public:
    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        if (data[0] == kSync) return TestHandler::ParsePacket(data, available, isComplete, packetLength);
        if (data == unsetAt) return false;
        unsetAt = data;
        return true;
    }
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        bool complete = false;
        uint32_t framed = 0;
        if (!ParseFrame(packet, length, &complete, &framed) || !complete || framed != length) ++misframed;
        TestHandler::OnPacketReceived(packet, length, reserved);
    }

    std::atomic<uint64_t> misframed{0};

private:
    const uint8_t* unsetAt = nullptr;  // the dispatch thread's
};

TEST_F(HandlerFaultTest, OutputsLeftUnsetNeverFrameAPacketWithTheLastOnesLength)
{
    UnsetOutputsHandler& handler = MakeHandler<UnsetOutputsHandler>();
    OpenWith(&handler);
    // One push, so that the first packet and the stray byte behind it are offered in one pass.
    std::vector<uint8_t> bytes;
    AppendPacket(bytes, 0, 60);
    bytes.push_back(0x00);
    AppendPacket(bytes, 1, 60);
    AppendPacket(bytes, 2, 60);
    Push(bytes);
    ASSERT_TRUE(WaitFor([&] { return handler.packets == 3; }));
    EXPECT_EQ(handler.Sequences(), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(handler.misframed.load(), 0u);
    EXPECT_EQ(Stats().nDroppedBytes, 1u);
}

}  // namespace
}  // namespace fpdtest
