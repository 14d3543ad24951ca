// The send path: straight to the device under the send lock, with the ">fpd:" dump line.

#include <gmock/gmock.h>

#include <numeric>
#include <optional>

#include "FaultProbes.h"
#include "support/ConnectionFixture.h"
#include "support/LoopingThread.h"

using d2xx::sim::Fn;

namespace fpdtest {
namespace {

class SendTest : public ConnectionFixture {
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        device.emplace(AttachDetector());
        Params params = Standard();
        params.Level(1);
        ASSERT_EQ(Open(params), CONN_OK);
    }

    std::string LastDump() const
    {
        const std::vector<LogLine> lines = Log();
        for (auto line = lines.rbegin(); line != lines.rend(); ++line)
            if (line->text.rfind(">fpd:", 0) == 0) return line->text;
        return {};
    }

    std::optional<d2xx::sim::SimDevice> device;
};

TEST_F(SendTest, SendsTheBlockAndDumpsAtMostFiftyBytes)
{
    std::vector<uint8_t> bytes(60);
    std::iota(bytes.begin(), bytes.end(), 0xC0);
    const std::string fifty =
        ">fpd:C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 CA CB CC CD CE CF D0 D1 D2 D3 D4 D5 D6 D7 D8 D9 DA DB DC DD DE DF E0 E1 E2 E3 "
        "E4 E5 E6 E7 E8 E9 EA EB EC ED EE EF F0 F1 ";
    const struct {
        int length;
        std::string dump;
    } cases[] = {{3, ">fpd:C0 C1 C2 "}, {50, fifty}, {51, fifty}};
    for (const auto& c : cases) {
        EXPECT_EQ(connection->Send(bytes.data(), c.length), c.length);
        EXPECT_EQ(LastDump(), c.dump);
        EXPECT_EQ(device->TakeWritten(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.length));
    }
    // The three operations are one.
    EXPECT_EQ(connection->SendEx(bytes.data(), 4, 0xDEADBEEF), 4);
    EXPECT_EQ(connection->Send2(bytes.data(), 5), 5);
    EXPECT_EQ(device->TakeWritten().size(), 9u);
    for (const LogLine& line : Log()) EXPECT_NE(line.level, "WARN") << line.text;
}

TEST_F(SendTest, AnEmptyBlockIsWrittenAsSuch)
{
    bus().ClearJournal();
    EXPECT_EQ(connection->Send(nullptr, 0), 0);
    EXPECT_EQ(LastDump(), ">fpd:");
    EXPECT_EQ(CountCalls(Fn::Write), 1u);
    for (const LogLine& line : Log()) EXPECT_NE(line.level, "WARN") << line.text;
    // A negative length names no bytes either.
    EXPECT_EQ(connection->Send(reinterpret_cast<const uint8_t*>("x"), -5), 0);
    EXPECT_TRUE(device->TakeWritten().empty());
}

TEST_F(SendTest, APartialWriteIsReportedOnce)
{
    device->SetWriteLimit(5);
    const std::vector<uint8_t> bytes(12, 0x5A);
    EXPECT_EQ(connection->Send(bytes.data(), 12), 5);
    EXPECT_EQ(Log().back().text, "BytesToWrite = 12, BytesWritten=5, Ret=0");
    EXPECT_EQ(Log().back().level, "WARN");
    EXPECT_EQ(device->TakeWritten().size(), 5u);
}

TEST_F(SendTest, WithoutADeviceNothingIsWritten)
{
    connection->Close();
    bus().ClearJournal();
    const uint8_t byte = 0x7E;
    EXPECT_EQ(connection->Send(&byte, 1), 0);
    EXPECT_EQ(LastDump(), ">fpd:7E ");
    EXPECT_EQ(CountCalls(Fn::Write), 0u);
}

// Close waits for the write under way before it closes the device, and no write follows. Each write
// takes one byte and then waits out the 100 ms write time-out, so one is under way whenever Close
// comes to the device, which it does right after its workers have ended. The senders stop at that
// point, so that they cannot hold Close off; a send that does not take the send lock meets the
// closing handle. (This replaces a test of free-running senders that a race only nanoseconds
// wide decided.)
TEST_F(SendTest, CloseWaitsForTheWriteUnderWayAndNoWriteFollows)
{
    constexpr std::size_t kSenders = 2;
    connection->Close();  // and opened again once the threads without its workers are counted
    std::thread([] {}).join();  // a sanitizer's runtime may start a thread of its own with the first
    const std::size_t withoutWorkers = ThreadCount() + kSenders;
    ASSERT_EQ(Open(Standard()), CONN_OK);
    bus().ClearJournal();
    device->SetWriteLimit(1);
    std::atomic<uint64_t> sent{0};
    std::vector<std::unique_ptr<LoopingThread>> senders;
    for (std::size_t i = 0; i < kSenders; ++i)
        senders.push_back(std::make_unique<LoopingThread>([&, sendsWhileClosing = 0]() mutable {
            // Ten sends, a second, into a Close that is under way is more than its workers take to
            // end; a thread that comes and goes beside them cannot keep the senders going for ever.
            if (ThreadCount() <= withoutWorkers || sendsWhileClosing == 10) return false;
            sendsWhileClosing += connection->GetState() == CONN_STATE_CLOSED;
            const uint8_t block[2] = {0x01, 0x02};
            sent += connection->Send(block, 2);
            return true;
        }));
    ASSERT_TRUE(WaitFor([&] { return sent >= 2; }));
    connection->Close();
    for (auto& sender : senders) sender->Stop();

    const std::vector<d2xx::sim::Call> journal = bus().Journal();
    const auto close =
        std::find_if(journal.begin(), journal.end(), [](const auto& call) { return call.fn == Fn::Close; });
    ASSERT_NE(close, journal.end());
    for (auto call = journal.begin(); call != journal.end(); ++call) {
        if (call->fn != Fn::Write) continue;
        EXPECT_LT(call, close) << call->ToString() << " after FT_Close";
        EXPECT_EQ(call->status, FT_OK) << call->ToString();
    }
    EXPECT_EQ(device->TakeWritten().size(), sent.load()) << "every byte sent reached the device";
    EXPECT_EQ(connection->Send(reinterpret_cast<const uint8_t*>("x"), 1), 0);
}

}  // namespace
}  // namespace fpdtest
