// A backlog in the driver's queue: one receive pass reads it all, block by block, with one
// "Need to read" line at most; after a stall of the host the backlog is worked off while the
// detector streams on; Clear and Close still return while a long backlog is being worked off, and
// stop the pass between two reads however slow the driver is.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FaultProbes.h"
#include "SoakWatchdog.h"
#include "support/ConnectionFixture.h"
#include "support/TestFraming.h"

using d2xx::sim::Fault;
using d2xx::sim::Fn;

namespace fpdtest {
namespace {

constexpr std::size_t kBlock = 65536;  // the detector's USB transfers, and the most one read takes

// Counts whole packets only: the stream runs as fast as the module takes it.
class CountingHandler final : public IFpdPacketHandler {
public:
    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        if (available < kMinPacket) ++contractBroken;
        return ParseFrame(data, available, isComplete, packetLength);
    }
    void OnPacketReceived(const uint8_t*, uint32_t, uint32_t) override { ++packets; }
    void OnConnectionStateChanged(int32_t, uint32_t) override {}

    std::atomic<uint64_t> packets{0};
    std::atomic<uint64_t> contractBroken{0};
};

class ReceiveBacklogTest : public ConnectionFixture {
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        device.emplace(AttachDetector());
    }

    void TearDown() override
    {
        connection->Close();
        device->StopSource();
        ConnectionFixture::TearDown();
    }

    void OpenWith(IFpdPacketHandler* handler)
    {
        Params params = Standard();
        params.Level(1);
        ASSERT_EQ(Open(params, handler), CONN_OK);
    }

    // Streams numbered packets of 1,024 bytes in the detector's transfers, at `rate` (0: as fast as
    // the module reads).
    void Stream(double rate)
    {
        device->StartSource(rate, kBlock, [sequence = uint32_t{0}](uint8_t* block, std::size_t size) mutable {
            std::vector<uint8_t> packet;
            for (std::size_t at = 0; at + 1024 <= size; at += 1024) {
                packet.clear();
                AppendPacket(packet, sequence++, 1024);
                std::memcpy(block + at, packet.data(), 1024);
            }
        });
    }

    std::size_t CountLogStarting(const std::string& prefix) const
    {
        std::size_t n = 0;
        for (const LogLine& line : Log()) n += line.text.rfind(prefix, 0) == 0;
        return n;
    }

    // Members, so that they outlive the connection's workers whichever way a test ends.
    TestHandler handler;
    CountingHandler counter;
    std::optional<d2xx::sim::SimDevice> device;
    SoakWatchdog watchdog{std::chrono::seconds(60)};
};

struct BacklogCase {
    const char* name;
    std::size_t bytes;  // in the driver's queue at once
    const char* needToRead;  // the one line expected, or null for none
};

void PrintTo(const BacklogCase& c, std::ostream* out) { *out << c.name; }

class OnePassTest : public ReceiveBacklogTest, public ::testing::WithParamInterface<BacklogCase> {};

TEST_P(OnePassTest, ReadsTheWholeBacklogBlockByBlockWithOneLine)
{
    const BacklogCase& c = GetParam();
    OpenWith(nullptr);  // the ring keeps every byte
    const std::vector<uint8_t> bytes(c.bytes, 0x5C);
    ASSERT_EQ(device->Push(bytes.data(), bytes.size()), bytes.size());
    ASSERT_TRUE(WaitFor([&] { return device->QueuedBytes() == 0; }));
    // A dump line per read: every full block, then the rest.
    const std::size_t reads = (c.bytes + kBlock - 1) / kBlock;
    ASSERT_TRUE(WaitFor([&] { return CountLogStarting("fpd>:5C ") == reads; }));
    EXPECT_EQ(CountCalls(Fn::Read), reads) << "one read per block, none short";
    if (c.needToRead != nullptr) {
        EXPECT_EQ(CountLogStarting("Need to read "), 1u);
        EXPECT_EQ(CountLogStarting(c.needToRead), 1u) << "the count waiting at the pass's start";
    } else {
        EXPECT_EQ(CountLogStarting("Need to read "), 0u);
    }
}

const BacklogCase kBacklogs[] = {
    {"OneBlockExactly", kBlock, nullptr},
    {"OneByteMore", kBlock + 1, "Need to read 65537 bytes, but buffer is only 65536 bytes"},
    {"FiveBlocksAndSome", 5 * kBlock + 7, "Need to read 327687 bytes, but buffer is only 65536 bytes"},
    {"AFullQueue", 1024 * 1024, "Need to read 1048576 bytes, but buffer is only 65536 bytes"},
};

INSTANTIATE_TEST_SUITE_P(Backlogs, OnePassTest, ::testing::ValuesIn(kBacklogs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiveBacklogTest, AStallsBacklogIsWorkedOffWhileTheDetectorStreams)
{
    OpenWith(&handler);
    // The host stalls: no pass gets through to the driver until the driver's queue is full, while
    // the detector streams one transfer every 6.5 ms.
    bus().InjectFault(Fn::GetQueueStatus, Fault{FT_IO_ERROR, {}}, 0, 0);
    Stream(10e6);
    constexpr std::size_t kQueue = 1024 * 1024;
    device->SetQueueCapacity(kQueue);
    ASSERT_TRUE(WaitFor([&] { return device->QueuedBytes() == kQueue; }));
    const std::size_t linesBefore = CountLogStarting("Need to read ");
    bus().ClearFaults();

    // With a read per arrival, the backlog would stay as long as the detector streams.
    EXPECT_TRUE(WaitFor([&] { return device->QueuedBytes() <= kBlock; }, std::chrono::seconds(20)))
        << device->QueuedBytes() << " bytes still waiting";
    EXPECT_LE(CountLogStarting("Need to read ") - linesBefore, 3u) << "passes that began with a backlog";
    const uint64_t delivered = handler.packets;
    EXPECT_TRUE(WaitFor([&] { return handler.packets > delivered + 1000; })) << "the stream goes on";
    EXPECT_EQ(handler.gaps.load(), 0u);
    EXPECT_EQ(handler.contractBroken.load(), 0u);
}

TEST_F(ReceiveBacklogTest, ClearAndCloseDuringTheWorkOffOfALongBacklogReturn)
{
    OpenWith(&counter);
    constexpr std::size_t kQueue = 32 * 1024 * 1024;  // twice the ring
    device->SetQueueCapacity(kQueue);
    Stream(0);  // as fast as the module reads, so the driver runs dry rarely
    SoakWatchdog::Actor& caller = watchdog.Add("the test's thread");
    for (const char* call : {"Clear", "Close"}) {
        SCOPED_TRACE(call);
        // A stall until the driver's queue is full; the call comes once the pass that works the
        // backlog off has begun.
        bus().InjectFault(Fn::GetQueueStatus, Fault{FT_IO_ERROR, {}}, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return device->QueuedBytes() == kQueue; }, std::chrono::seconds(30)));
        const uint64_t delivered = counter.packets;
        bus().ClearFaults();
        ASSERT_TRUE(WaitFor([&] { return counter.packets > delivered; }));
        if (call == std::string("Clear")) {
            caller.Watch("Clear", [&] { connection->Clear(); });
            const uint64_t cleared = counter.packets;
            EXPECT_TRUE(WaitFor([&] { return counter.packets > cleared + 1000; })) << "the stream goes on after Clear";
        } else {
            caller.Watch("Close", [&] { connection->Close(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // ten receive passes' time
            EXPECT_EQ(CallsAfterClose("h1"), std::vector<std::string>{}) << "Close ended the receive worker";
        }
    }
    EXPECT_EQ(counter.contractBroken.load(), 0u);
}

TEST_F(ReceiveBacklogTest, ClearAndCloseStopAPassOfSlowReadsBetweenTwoReads)
{
    // A pass that saw the stop only once the driver ran dry would hold either call for the whole
    // backlog's 256 reads; stopping between two reads costs about one.
    constexpr std::chrono::milliseconds kRead(50);
    constexpr uint32_t kPackets = 16 * 1024;  // 16 MiB, fewer than the ring holds
    OpenWith(&counter);
    device->SetQueueCapacity(std::size_t{kPackets} * 1024);
    bus().InjectFault(Fn::Read, Fault{FT_OK, {}, {}, kRead}, 0, 0);
    const std::vector<uint8_t> backlog = MakeStream(0, kPackets, 1024, 1024);
    ASSERT_EQ(device->Push(backlog.data(), backlog.size()), backlog.size());
    SoakWatchdog::Actor& caller = watchdog.Add("the test's thread");
    for (const char* call : {"Clear", "Close"}) {
        SCOPED_TRACE(call);
        const uint64_t delivered = counter.packets;
        ASSERT_TRUE(WaitFor([&] { return counter.packets > delivered; })) << "a pass is reading";
        const auto began = std::chrono::steady_clock::now();
        caller.Watch(call, [&] { call == std::string("Clear") ? connection->Clear() : connection->Close(); });
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        EXPECT_LT(took.count(), (20 * kRead).count()) << "ms: the pass read on after the stop request";
        EXPECT_GT(device->QueuedBytes(), 0u) << "the call came before the driver ran dry";
    }
    EXPECT_EQ(counter.contractBroken.load(), 0u);
}

}  // namespace
}  // namespace fpdtest
