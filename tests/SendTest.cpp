// The send path: straight to the device under the send lock, with the ">fpd:" dump line.

#include <gmock/gmock.h>

#include <numeric>
#include <optional>

#include "support/ConnectionFixture.h"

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

    static std::string Groups(const std::vector<uint8_t>& bytes, std::size_t count)
    {
        static const char* hex = "0123456789ABCDEF";
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += {hex[bytes[i] >> 4], hex[bytes[i] & 15], ' '};
        return text;
    }

    std::optional<d2xx::sim::SimDevice> device;
};

TEST_F(SendTest, SendsTheBlockAndDumpsAtMostFiftyBytes)
{
    std::vector<uint8_t> bytes(60);
    std::iota(bytes.begin(), bytes.end(), 0xC0);
    for (const int length : {3, 50, 51}) {
        EXPECT_EQ(connection->Send(bytes.data(), length), length);
        EXPECT_EQ(LastDump(), ">fpd:" + Groups(bytes, std::min(length, 50)));
        EXPECT_EQ(device->TakeWritten(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + length));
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

TEST_F(SendTest, ConcurrentSendersAndACloseNeverShareTheHandle)
{
    std::atomic<bool> go{true};
    std::atomic<uint64_t> sent{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&] {
            const std::vector<uint8_t> block(100, 0x01);
            while (go) sent += connection->Send(block.data(), 100);
        });
    ASSERT_TRUE(WaitFor([&] { return sent > 10000; }));
    connection->Close();
    const std::size_t writtenBeforeClose = device->TakeWritten().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    go = false;
    for (std::thread& t : senders) t.join();
    EXPECT_TRUE(device->TakeWritten().empty()) << "nothing is written once the device is closed";
    EXPECT_EQ(sent.load(), writtenBeforeClose);
    // No call ever met a closed handle.
    for (const d2xx::sim::Call& call : bus().Journal()) EXPECT_NE(call.status, FT_INVALID_HANDLE) << call.ToString();
}

}  // namespace
}  // namespace fpdtest
