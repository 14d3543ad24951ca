// The module itself over an emulated FT232H: opened by serial number through the libftdi backend,
// streaming packets, and losing and regaining the detector.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "../support/ConnectionFixture.h"
#include "../support/TempDir.h"
#include "EmulatedBus.h"
#include "FpdConnection.h"

namespace emulated {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kMark = 0xA5;
constexpr uint32_t kPacketBytes = 64;

// Packets of kPacketBytes led by kMark and their number.
std::vector<uint8_t> Packets(uint32_t first, uint32_t count) {
    std::vector<uint8_t> bytes;
    for (uint32_t n = first; n < first + count; ++n) {
        std::vector<uint8_t> packet = Pattern(kPacketBytes, n);
        packet[0] = kMark;
        // Little-endian, in bytes 1 to 4: packet 300 (0x012C) gets 0x2C, 0x01, 0, 0. The
        // multiplication binds tighter than the shift, so this shifts by 0, 8, 16 and 24 bits.
        for (int i = 0; i < 4; ++i) packet[1 + i] = static_cast<uint8_t>(n >> 8 * i);
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    return bytes;
}

// Keeps what the module reports while the test thread polls it. Callbacks and getters take the
// same mutex, and the getters return copies, so a comparison works on a snapshot that no callback
// can change.
class RecordingHandler : public IFpdPacketHandler {
public:
    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete,
                     uint32_t* packetLength) override {
        // Reads the first byte unchecked, so it relies on `available` being at least 1. Any other
        // first byte means that no packet starts here.
        if (data[0] != kMark) return false;
        *isComplete = available >= kPacketBytes;
        *packetLength = kPacketBytes;
        // True also for a packet still arriving: with 40 bytes available the length is 64 and
        // `isComplete` is false.
        return true;
    }
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Packets are joined without their boundaries, so the result compares directly with the
        // bytes sent, and a lost, repeated or reordered packet shows.
        received.insert(received.end(), packet, packet + length);
    }
    void OnConnectionStateChanged(int32_t state, uint32_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        states.push_back(state);
    }
    std::vector<uint8_t> Received() const {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    std::vector<int32_t> States() const {
        std::lock_guard<std::mutex> lock(mutex);
        return states;
    }

private:
    mutable std::mutex mutex;
    std::vector<uint8_t> received;
    std::vector<int32_t> states;
};

class EmulatedModule : public EmulatedBus {
protected:
    void SetUp() override {
        logDir = fpdtest::FreshTempDir("libftdi-module");
        connection = CreateFpdConnectionObj();
        ASSERT_NE(connection, nullptr);
    }
    void TearDown() override {
        // Goes first, while the handler, the log folder and the chip that the connection uses
        // still exist.
        DestroyFpdConnectionObj(connection);
        std::filesystem::remove_all(logDir);
        CloseAndUnplugAll();
    }

    std::filesystem::path logDir;
    IFpdConnection* connection = nullptr;
    RecordingHandler handler;
};

TEST_F(EmulatedModule, StreamsLosesAndRegainsTheDetector) {
    EmulatedFt232h& chip = Plug();
    const fpdtest::Params params = fpdtest::Params().Serial("FT4QKZ9A").LogDir(logDir.string());
    ASSERT_EQ(connection->Open(params.Count(), params.Data(), &handler), CONN_OK);
    const std::vector<ControlRequest> requests = chip.VendorRequests();
    // The value holds the mode 0x40 (sync FIFO) in its high byte and the pin mask 0xFF in its low
    // byte; the index 1 is interface A.
    EXPECT_NE(std::find(requests.begin(), requests.end(), ControlRequest{0x40, 0x0B, 0x40FF, 1}),
              requests.end())
        << "the chip is in synchronous FIFO mode";

    // 19200 bytes. A 512-byte USB packet carries 510 of them after its two status bytes, so this
    // makes 37 full packets and one of 330, and the module must join its own packets across those
    // borders.
    const std::vector<uint8_t> first = Packets(0, 300);
    chip.Send(first);
    // Waits for the size alone; the comparison after it then catches wrong or surplus bytes.
    EXPECT_TRUE(WaitUntil([&] { return handler.Received().size() >= first.size(); }));
    EXPECT_EQ(handler.Received(), first);
    const uint8_t command[] = {0x5A, 0x01, 0x02};
    EXPECT_EQ(connection->Send(command, sizeof command), static_cast<int>(sizeof command));
    EXPECT_EQ(chip.TakeWritten(), std::vector<uint8_t>(command, command + sizeof command));

    chip.Unplug();
    EXPECT_TRUE(
        WaitUntil([&] { return handler.States() == std::vector<int32_t>{CONN_STATE_LOST}; }));
    ChipDesc again;
    // The chip returns with the same serial number under a new device number, so the module can't
    // regain it through the old node.
    again.address = 3;
    EmulatedFt232h& back = Plug(again);
    // Compares the whole history, so a second loss report or a missing one fails the wait.
    EXPECT_TRUE(WaitUntil([&] {
        return handler.States() == std::vector<int32_t>{CONN_STATE_LOST, CONN_STATE_CONNECTED};
    }));
    // Numbering goes on at 300, so in the joined stream a packet repeated from before the loss
    // can't pass for a new one.
    const std::vector<uint8_t> second = Packets(300, 100);
    back.Send(second);
    std::vector<uint8_t> all = first;
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_TRUE(WaitUntil([&] { return handler.Received().size() >= all.size(); }));
    EXPECT_EQ(handler.Received(), all);
    connection->Close();
}

TEST_F(EmulatedModule, TheBackendsLinesReachTheModulesLog) {
    ChipDesc uart;
    uart.eeprom = Eeprom::Uart;
    Plug(uart);
    const fpdtest::Params params = fpdtest::Params().Serial("FT4QKZ9A").LogDir(logDir.string());
    testing::internal::CaptureStderr();
    // A chip in the wrong EEPROM mode still opens; the mismatch is only reported.
    ASSERT_EQ(connection->Open(params.Count(), params.Data(), &handler), CONN_OK);
    connection->Close();
    testing::internal::GetCapturedStderr();
    std::ifstream log(logDir / "ConnUSBfifo.log");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("FT4QKZ9A: its EEPROM is in UART, not in 245 FIFO mode"), std::string::npos)
        << text;
}

}  // namespace
}  // namespace emulated
