// Receiving through the module on the simulated bus: the receive worker's passes and log lines,
// the dispatcher's offers to the handler, and a long stream checked byte by byte.

#include <gmock/gmock.h>

#include "support/BrokenHandler.h"
#include "support/ConnectionFixture.h"
#include "support/TestFraming.h"

#include <algorithm>
#include <optional>

using d2xx::sim::Fault;
using d2xx::sim::Fn;

namespace fpdtest {
namespace {

class DataPathTest : public ConnectionFixture {
protected:
    void OpenWith(IFpdPacketHandler* handler, int level = 1)
    {
        device.emplace(AttachDetector());
        Params params = Standard();
        params.Level(level);
        ASSERT_EQ(Open(params, handler), CONN_OK);
    }

    void Push(const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(device->Push(bytes.data(), bytes.size()), bytes.size());
    }

    std::size_t CountLog(const std::string& text) const
    {
        std::size_t n = 0;
        for (const LogLine& line : Log()) n += line.text == text;
        return n;
    }

    std::optional<d2xx::sim::SimDevice> device;
};

TEST_F(DataPathTest, EveryPacketArrivesWholeAndInOrderThroughSeveralTurnsOfTheRing)
{
    TestHandler& handler = MakeHandler<TestHandler>();
    OpenWith(&handler, 0);
    // About 64 MiB, almost four turns of the ring, through a driver queue of 65,281 bytes: each
    // read takes one queueful, and 257 of them make a turn and one byte, so the writes that cross
    // the end put 1, 2 and 3 bytes at the ring's start and into its mirror, and the packet that
    // straddles the end is read through those bytes of the mirror.
    const std::vector<uint8_t> stream = MakeStream(0, 2000);
    device->SetQueueCapacity(65281);
    ASSERT_EQ(device->Push(stream.data(), stream.size(), std::chrono::seconds(60)), stream.size());
    ASSERT_TRUE(WaitFor([&] { return handler.packets == 2000; }, std::chrono::seconds(60))) << handler.packets;
    EXPECT_EQ(handler.bytes.load(), stream.size());
    EXPECT_EQ(handler.gaps.load(), 0u);
    EXPECT_EQ(handler.contractBroken.load(), 0u);
    const std::vector<uint32_t> sequences = handler.Sequences();
    EXPECT_EQ(sequences.front(), 0u);
    EXPECT_EQ(sequences.back(), 1999u);
    EXPECT_EQ(CountLog("Format is invalid!"), 0u);
    // Three turns at least were read at the odd size.
    const std::vector<d2xx::sim::Call> journal = bus().Journal();
    EXPECT_GE(std::count_if(journal.begin(), journal.end(),
                            [](const auto& call) { return call.ToString() == "FT_Read(h1, 65281) = 0"; }),
              3 * 257);
}

TEST_F(DataPathTest, ReadsAtMost64KiBAPass)
{
    OpenWith(nullptr);
    Push(std::vector<uint8_t>(65536, 0x11));
    // Until the pass that read them has found the queue empty: a pass reads on while bytes wait, and
    // its "Need to read" line counts what waited at its start.
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<d2xx::sim::Call> journal = bus().Journal();
        const auto read = std::find_if(journal.rbegin(), journal.rend(), [](const auto& c) { return c.fn == Fn::Read; });
        return read != journal.rend() && std::any_of(journal.rbegin(), read, [](const auto& c) { return c.fn == Fn::GetQueueStatus; });
    }));
    Push(std::vector<uint8_t>(65537, 0x22));
    ASSERT_TRUE(WaitFor([&] { return device->QueuedBytes() == 0; }));
    std::string fullDump = "fpd>:";
    for (int i = 0; i < 50; ++i) fullDump += "22 ";
    // 65,536 bytes in one read, the last one in the next.
    ASSERT_TRUE(WaitFor([&] { return CountLog("fpd>:22 ") == 1; }));
    EXPECT_EQ(CountLog(fullDump), 1u);
    EXPECT_EQ(CountLog("Need to read 65537 bytes, but buffer is only 65536 bytes"), 1u);
    for (const std::string& text : LogTexts()) EXPECT_EQ(text.find("Need to read 65536"), std::string::npos);
}

TEST_F(DataPathTest, ReadFailuresAndEmptyReads)
{
    OpenWith(nullptr);
    bus().InjectFault(Fn::Read, Fault{FT_IO_ERROR, {}});
    Push({1, 2, 3});
    ASSERT_TRUE(WaitFor([&] { return CountLog("FT_Read returns !OK, status = 4") == 1; }));
    // The failed call took nothing; the next pass reads the bytes.
    ASSERT_TRUE(WaitFor([&] { return CountLog("fpd>:01 02 03 ") == 1; }));

    bus().InjectFault(Fn::Read, Fault{FT_OK, 0});
    Push({4, 5});
    ASSERT_TRUE(WaitFor([&] { return CountLog("FT_Read returns OK, but dwBytesReceived = 0 dwNumToRead = 2") == 1; }));
    EXPECT_EQ(CountLog("FT_Read returns OK, but dwBytesReceived = 0"), 1u);
    ASSERT_TRUE(WaitFor([&] { return CountLog("fpd>:04 05 ") == 1; }));
}

TEST_F(DataPathTest, BytesWithoutASignalArePickedUpByTheTimedOutWait)
{
    OpenWith(nullptr);
    // Two reads that take one byte each leave the third for a pass whose wait times out. Two, for
    // the push's one signal can also reach a pass after the one that first read: a wait that timed
    // out just before the signal came, whose queue check already saw the bytes.
    bus().InjectFault(Fn::Read, Fault{FT_OK, 1}, 0, 2);
    Push({7, 8, 9});
    ASSERT_TRUE(WaitFor([&] { return CountLog("fpd>:09 ") == 1; }));
    EXPECT_EQ(CountLog("Rx event Tmt, GetQueueStatus returns, status = 0, dwBytesToRx = 1"), 1u);
    EXPECT_EQ(CountLog("FT_Read returns OK, but dwBytesReceived = 1 dwNumToRead = 3"), 1u);
    EXPECT_EQ(CountLog("FT_Read returns OK, but dwBytesReceived = 1 dwNumToRead = 2"), 1u);
}

TEST_F(DataPathTest, AFullRingHoldsTheReceiverUntilStopped)
{
    OpenWith(nullptr);  // no handler: nothing is ever consumed
    const std::vector<uint8_t> block(65536, 0x33);
    for (int i = 0; i < 256; ++i) Push(block);  // exactly the ring's capacity
    ASSERT_TRUE(WaitFor([&] { return device->QueuedBytes() == 0; }, std::chrono::seconds(30)));
    const std::string waiting = "Dispatch buf is too small? please check OnPacketReceived() or increase dispatch buf size!";
    EXPECT_EQ(CountLog(waiting), 0u) << "a block that exactly fills the ring is written at once";

    Push({0x44});
    ASSERT_TRUE(WaitFor([&] { return CountLog(waiting) >= 2; }));
    // Close ends the wait although room never comes.
    const auto start = std::chrono::steady_clock::now();
    connection->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(DataPathTest, TheHandlerIsOfferedElevenBytesOrMore)
{
    TestHandler& handler = MakeHandler<TestHandler>();
    OpenWith(&handler);
    std::vector<uint8_t> packet;
    AppendPacket(packet, 5, 11);
    Push(std::vector<uint8_t>(packet.begin(), packet.begin() + 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(handler.parses.load(), 0u);
    Push({packet[10]});
    ASSERT_TRUE(WaitFor([&] { return handler.packets == 1; }));
    EXPECT_EQ(handler.contractBroken.load(), 0u);
}

TEST_F(DataPathTest, GarbageIsDroppedByteByByteWithOneLine)
{
    TestHandler& handler = MakeHandler<TestHandler>();
    OpenWith(&handler);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the line's 20 ms throttle
    std::vector<uint8_t> bytes(100, 0x00);
    AppendPacket(bytes, 9, 40);
    Push(bytes);
    ASSERT_TRUE(WaitFor([&] { return handler.packets == 1; }));
    EXPECT_EQ(handler.parses.load(), 101u);
    EXPECT_EQ(CountLog("Format is invalid!"), 1u);
    EXPECT_EQ(handler.Sequences(), std::vector<uint32_t>{9});
}

TEST_F(DataPathTest, IncompletePacketsWaitAndConsecutivePacketsComeTogether)
{
    TestHandler& handler = MakeHandler<TestHandler>();
    OpenWith(&handler);
    std::vector<uint8_t> bytes;
    AppendPacket(bytes, 1, 3000);
    AppendPacket(bytes, 2, 20);
    Push(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 1000));
    ASSERT_TRUE(WaitFor([&] { return handler.parses >= 3; }));
    EXPECT_EQ(handler.packets.load(), 0u) << "an incomplete packet is offered again, not delivered";
    Push(std::vector<uint8_t>(bytes.begin() + 1000, bytes.end()));
    ASSERT_TRUE(WaitFor([&] { return handler.packets == 2; }));
    EXPECT_EQ(handler.Sequences(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(handler.offsets[1] - handler.offsets[0], 3000);
}

// The handlers that break their contract also stream at full rate in HandlerContractTest.
TEST_F(DataPathTest, AZeroLengthPacketIsDeliveredOnceAtEachPlace)
{
    BrokenHandler& handler = MakeHandler<BrokenHandler>(Breach::ZeroLength);
    OpenWith(&handler);
    Push(std::vector<uint8_t>(20, 0xA5));
    // At each of the first 10 bytes: delivered as a packet of length 0, then, claimed again, the
    // byte is dropped; the last 10 are too few to be offered.
    ASSERT_TRUE(WaitFor([&] { return handler.offers == 20; }));
    EXPECT_EQ(handler.deliveries.load(), 10u);
    EXPECT_EQ(handler.lastDelivered.load(), 0u);
    Push({0xA5});
    ASSERT_TRUE(WaitFor([&] { return handler.offers == 22; }));
    connection->Close();
    EXPECT_EQ(handler.deliveries.load(), 11u);
    EXPECT_EQ(handler.offers.load(), 22u);
}

TEST_F(DataPathTest, APacketLongerThanTheOfferIsCutToIt)
{
    BrokenHandler& handler = MakeHandler<BrokenHandler>(Breach::BeyondTheOffer);
    OpenWith(&handler);
    Push(std::vector<uint8_t>(20, 0xA5));
    ASSERT_TRUE(WaitFor([&] { return handler.deliveries >= 1; }));
    connection->Close();
    EXPECT_EQ(handler.lastDelivered.load(), 20u) << "never beyond the 20 bytes offered";
    EXPECT_EQ(handler.deliveries.load(), 1u) << "the whole unread count was consumed";
}

}  // namespace
}  // namespace fpdtest
