// The stream between an emulated FT232H and the host: status bytes, the receive queue, its event,
// its bound, and the time-outs.
#include <algorithm>
#include <cerrno>
#include <chrono>

#include "EmulatedBus.h"
#include "d2xx/libftdi/FtdiDevice.h"
#include "d2xx/libftdi/StreamReader.h"
#include "os/AutoResetEvent.h"

namespace emulated {
namespace {

using Clock = std::chrono::steady_clock;
using d2xx::libftdi::FtdiDevice;
using d2xx::libftdi::StreamReader;

// Each test starts with a chip on the emulated bus, an open handle to it and long time-outs; tests
// that need other settings change them, or unplug everything and build their own pair.
class EmulatedStream : public EmulatedBus {
protected:
    void SetUp() override {
        // ErrorsThatEndTheStreamFailTheHandle also calls this by hand after CloseAndUnplugAll, so
        // both fields must be replaced on every call.
        chip = &Plug();
        handle = Open("FT4QKZ9A");
        ASSERT_EQ(FT_SetTimeouts(handle, 5000, 5000), FT_OK);
    }
    DWORD Queued() const {
        DWORD queued = 0;
        // EXPECT and not ASSERT, which would need a void function. A failed call marks the test as
        // failed, so tests that wait for the handle to fail call FT_GetQueueStatus themselves.
        EXPECT_EQ(FT_GetQueueStatus(handle, &queued), FT_OK);
        return queued;
    }
    static std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    EmulatedFt232h* chip = nullptr;
    FT_HANDLE handle = nullptr;
};

TEST_F(EmulatedStream, TheStatusBytesOfEveryPacketAreStripped) {
    const std::vector<uint8_t> first = Pattern(1300, 1);  // 510 + 510 + 280 in three packets
    const std::vector<uint8_t> second = Pattern(10, 2);
    chip->Send(first);
    chip->SendStatusOnly(2);
    chip->Send(second);
    // The status-only packets lie between the two blocks, so status bytes let through would show
    // up as extra bytes at each packet's start and at the seam after byte 1300.
    EXPECT_EQ(ReadUpTo(handle, first.size() + second.size()), Joined(first, second));
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(EmulatedStream, TheEventTellsOfArrivedBytesOnly) {
    os::AutoResetEvent event;
    ASSERT_EQ(FT_SetEventNotification(handle, FT_EVENT_RXCHAR, event.Handle()), FT_OK);
    chip->Send(Pattern(100));
    EXPECT_TRUE(event.Wait(10000));
    // The event may be set before all 100 bytes are in, so the count is polled. The wait above
    // used up the auto-reset signal, which leaves the next wait to see a new one only.
    EXPECT_TRUE(WaitUntil([&] { return Queued() == 100; }));

    chip->SendStatusOnly(5);
    // The silence means something only once the chip has handed over all five packets.
    EXPECT_TRUE(WaitUntil([&] { return chip->PendingPackets() == 0; }));
    EXPECT_FALSE(event.Wait(100)) << "status bytes alone are no data";

    ASSERT_EQ(FT_SetEventNotification(handle, FT_EVENT_MODEM_STATUS, event.Handle()), FT_OK);
    chip->Send(Pattern(50));
    // The first 100 bytes were never read, so 100 + 50 are queued. Waiting for them first proves
    // that the bytes did arrive without setting the event.
    EXPECT_TRUE(WaitUntil([&] { return Queued() == 150; }));
    EXPECT_FALSE(event.Wait(100)) << "not asked for received bytes";
}

TEST_F(EmulatedStream, AReadReturnsWhatCameWhenItsTimeOutPasses) {
    ASSERT_EQ(FT_SetTimeouts(handle, 50, 50), FT_OK);
    std::vector<uint8_t> buffer(100);
    // Starts at 1 so that the zero below must have been written by FT_Read.
    DWORD got = 1;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(FT_Read(handle, buffer.data(), 100, &got), FT_OK);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(got, 0u);
    // Allows 5 ms less than the 50 asked for. The upper bound leaves room for a slow machine, yet
    // the 5000 ms from SetUp would break it.
    EXPECT_GE(waited, std::chrono::milliseconds(45));
    EXPECT_LT(waited, std::chrono::seconds(5));

    const std::vector<uint8_t> some = Pattern(30);
    chip->Send(some);
    // All 30 bytes must be queued before the read starts, or its 50 ms could run out with only
    // part of them there.
    ASSERT_TRUE(WaitUntil([&] { return Queued() == 30; }));
    EXPECT_EQ(FT_Read(handle, buffer.data(), 100, &got), FT_OK);
    ASSERT_EQ(got, 30u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 30), some);
}

TEST_F(EmulatedStream, AFullQueueHoldsTheDetectorOffAndLosesNothing) {
    // 8 MiB must stay larger than the queue and the transfers in flight together, or nothing would
    // be left waiting on the chip.
    const std::vector<uint8_t> stream = Pattern(8 << 20, 3);
    chip->Send(stream);
    // Nobody reads: the queue fills, the transfers are held back, none is left on the chip.
    ASSERT_TRUE(
        WaitUntil([&] { return chip->InUrbsInFlight().empty(); }, std::chrono::seconds(120)))
        << chip->PayloadDelivered() << " bytes delivered";
    // The queue may stop short of its bound by less than 4096 bytes, but may not pass it.
    EXPECT_GT(Queued(), FtdiDevice::kQueueBytes - 4096);
    EXPECT_LE(Queued(), FtdiDevice::kQueueBytes);
    // Whatever has left the chip is either in the queue or in a transfer, so the two sizes
    // together bound it.
    EXPECT_LE(chip->PayloadDelivered(), FtdiDevice::kQueueBytes + StreamReader::kBytesInFlight);
    EXPECT_GT(chip->PendingPackets(), 0u) << "the rest waits on the chip";

    // Small reads keep the queue nearly full, so that held-back transfers and ones in flight take
    // turns for a long while: the bytes must still come in their order.
    std::vector<uint8_t> received(stream.size());
    std::size_t have = 0;
    while (have < received.size()) {
        // The last read asks only for what is missing: if every read is filled, 8388 reads of 1000
        // bytes leave 608 of the 8388608.
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(1000, received.size() - have));
        DWORD got = 0;
        ASSERT_EQ(FT_Read(handle, received.data() + have, ask, &got), FT_OK);
        // A read that times out returns FT_OK with no bytes, and without this stop the loop would
        // never end.
        ASSERT_GT(got, 0u) << "after " << have << " bytes";
        have += got;
    }
    EXPECT_TRUE(received == stream) << "bytes lost or out of order";
    EXPECT_EQ(chip->PendingPackets(), 0u);
}

TEST_F(EmulatedStream, WritesGoOutInChunksOfTheOutSize) {
    std::vector<uint8_t> bytes = Pattern(10000, 4);  // FT_Write's buffer is not const
    for (const ULONG outSize : {4096u, 512u}) {
        ASSERT_EQ(FT_SetUSBParameters(handle, 4096, outSize), FT_OK);
        DWORD put = 0;
        EXPECT_EQ(FT_Write(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put), FT_OK);
        EXPECT_EQ(put, bytes.size());
        // Both rounds compare with the same 10000 bytes, so what the first one wrote must be taken
        // off the chip before the second.
        EXPECT_EQ(chip->TakeWritten(), bytes);
        const std::vector<int> sizes = chip->TakeOutUrbSizes();
        ASSERT_FALSE(sizes.empty());
        // Only the largest size is compared, because the last chunk is shorter: 10000 is 4096 +
        // 4096 + 1808, or 19 chunks of 512 and one of 272.
        EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), static_cast<int>(outSize));
    }
    DWORD put = 1;
    EXPECT_EQ(FT_Write(handle, bytes.data(), 0, &put), FT_OK);
    EXPECT_EQ(put, 0u);
}

TEST_F(EmulatedStream, AWriteThatTimesOutSaysHowMuchWentOut) {
    ASSERT_EQ(FT_SetTimeouts(handle, 100, 100), FT_OK);
    chip->SetWriteRoom(4096);  // one chunk, then the detector holds the FIFO off
    std::vector<uint8_t> bytes = Pattern(10000, 5);
    DWORD put = 0;
    const Clock::time_point start = Clock::now();
    // A write that times out still returns FT_OK; only the count tells the caller that 5904 of the
    // 10000 bytes did not go.
    EXPECT_EQ(FT_Write(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put), FT_OK);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(put, 4096u);
    EXPECT_EQ(chip->TakeWritten(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4096));
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST_F(EmulatedStream, ABusErrorIsSaidAndCountedAndTheStreamGoesOn) {
    testing::internal::CaptureStderr();
    // Set before the bytes are sent, so that the failing transfer takes none of them and all 3000
    // are expected.
    chip->FailInUrbs(-EPROTO, 1);
    const std::vector<uint8_t> after = Pattern(3000, 6);
    chip->Send(after);
    EXPECT_EQ(ReadUpTo(handle, after.size()), after);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("FT4QKZ9A: a bus error lost bytes of the stream (1 so far)"),
              std::string::npos)
        << said;
}

// Single bus errors on a healthy link, each between transfers that arrive whole, however many.
TEST_F(EmulatedStream, ScatteredBusErrorsLeaveTheStreamRunning) {
    testing::internal::CaptureStderr();
    // Twice the limit: a count that whole transfers did not set back to zero would end the stream
    // halfway through.
    for (int i = 0; i < 2 * StreamReader::kMaxBusErrors; ++i) {
        SCOPED_TRACE(i);
        chip->FailInUrbs(-EPROTO, 1);
        // The failure must be over before the bytes go out, or it could hit the transfer that
        // carries them. The count runs over the whole test, hence i + 1.
        ASSERT_TRUE(WaitUntil([&] { return chip->InUrbsFailed() == i + 1; }));
        const std::vector<uint8_t> bytes = Pattern(700, static_cast<unsigned>(i));
        chip->Send(bytes);
        ASSERT_EQ(ReadUpTo(handle, bytes.size()), bytes);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("the stream ended"), std::string::npos) << said;
}

// The controller gives up on one packet: those before it in the transfer are whole and arrive.
TEST_F(EmulatedStream, ABusErrorLosesTheDamagedPacketOnly) {
    constexpr std::size_t kPerPacket = 510;
    testing::internal::CaptureStderr();
    // Two packets pass before the error, so the third is the damaged one: of the 2040 bytes sent,
    // 1020 to 1529 are lost and 1530 are expected.
    chip->FailInUrbs(-EPROTO, 1, 2);
    const std::vector<uint8_t> sent = Pattern(4 * kPerPacket, 11);
    chip->Send(sent);
    std::vector<uint8_t> expected(sent.begin(), sent.begin() + 2 * kPerPacket);
    expected.insert(expected.end(), sent.begin() + 3 * kPerPacket, sent.end());
    EXPECT_EQ(ReadUpTo(handle, expected.size()), expected);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("FT4QKZ9A: a bus error lost bytes of the stream (1 so far)"),
              std::string::npos)
        << said;
}

TEST_F(EmulatedStream, ErrorsThatEndTheStreamFailTheHandle) {
    struct Case {
        const char* name;
        int status;
        int count;
        const char* said;
    };
    const Case cases[] = {
        {"bus errors that persist", -EPROTO, 1 << 30,
         "FT4QKZ9A: the stream ended: 8 bus errors in a row"},
        {"a stall", -EPIPE, 1, "FT4QKZ9A: the stream ended: the chip stalled its IN endpoint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        chip->FailInUrbs(c.status, c.count);
        DWORD queued = 0;
        // The link monitor's probe fails, so the module closes the handle and reopens the chip.
        EXPECT_TRUE(WaitUntil([&] { return FT_GetQueueStatus(handle, &queued) == FT_IO_ERROR; },
                              std::chrono::seconds(10)));
        EXPECT_EQ(FT_GetDeviceInfo(handle, nullptr, nullptr, nullptr, nullptr, nullptr),
                  FT_IO_ERROR);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // The failures set above belong to this chip, so the next case needs a new one along with
        // a new handle.
        CloseAndUnplugAll();
        SetUp();
    }
}

// usbfs refuses submissions while its memory limit is reached, for a moment (another program's
// transfers) or for good (a limit too low for one transfer).
TEST_F(EmulatedStream, RefusedSubmissionsAreTriedAgainUntilTheFullDepthIsBack) {
    constexpr unsigned kTransfer = 65536;
    const std::size_t depth = StreamReader::kBytesInFlight / kTransfer;
    // Both count and size are checked, since the right number of transfers could still be of the
    // old size.
    const auto full = [&] {
        const std::vector<int> sizes = chip->InUrbsInFlight();
        return sizes.size() == depth &&
               std::all_of(sizes.begin(), sizes.end(), [](int size) { return size == kTransfer; });
    };
    testing::internal::CaptureStderr();
    // Must come before the change of size, so that the larger transfers are the ones refused.
    chip->RefuseInSubmissions(6);
    // The transfers are replaced by larger ones as the chip's status packets bring them back.
    ASSERT_EQ(FT_SetUSBParameters(handle, kTransfer, 4096), FT_OK);
    chip->SendStatusOnly(256);
    EXPECT_TRUE(WaitUntil(full, std::chrono::seconds(10)))
        << testing::PrintToString(chip->InUrbsInFlight()) << " in flight";
    const std::vector<uint8_t> after = Pattern(5000, 10);
    chip->Send(after);
    EXPECT_EQ(ReadUpTo(handle, after.size()), after);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("the stream ended"), std::string::npos) << said;

    testing::internal::CaptureStderr();
    chip->RefuseInSubmissions(1 << 30);
    // One short packet for each transfer at full depth: every one comes back, and none can be
    // submitted again.
    chip->SendStatusOnly(static_cast<int>(depth));
    DWORD queued = 0;
    EXPECT_TRUE(WaitUntil([&] { return FT_GetQueueStatus(handle, &queued) == FT_IO_ERROR; },
                          std::chrono::seconds(10)));
    const std::string ended = testing::internal::GetCapturedStderr();
    const std::string line =
        "FT4QKZ9A: the stream ended: every bulk-in transfer refused for 1 s: LIBUSB_ERROR_NO_MEM\n";
    const std::size_t at = ended.find(line);
    EXPECT_NE(at, std::string::npos) << ended;
    // Searches on from behind the first line, so a second report of the end would be found.
    EXPECT_EQ(ended.find("the stream ended", at + line.size()), std::string::npos) << "said once: " << ended;
}

// A stall leaves the endpoint halted until the host clears it, across closes and opens.
TEST_F(EmulatedStream, AnOpenClearsAHaltedEndpoint) {
    CloseAndUnplugAll();
    chip = &Plug();
    // Halted before the open, so that FT_Open's path meets the halt and has to clear it; the count
    // at the end wants exactly one clearing.
    chip->HaltIn();
    handle = Open("FT4QKZ9A");
    ASSERT_EQ(FT_SetTimeouts(handle, 5000, 5000), FT_OK);
    const std::vector<uint8_t> bytes = Pattern(2000, 12);
    chip->Send(bytes);
    EXPECT_EQ(ReadUpTo(handle, bytes.size()), bytes);
    EXPECT_EQ(chip->KernelRequestsMade().haltsCleared, 1);
}

TEST_F(EmulatedStream, AResetDropsWhatTransfersInFlightHeldFromBeforeIt) {
    CloseAndUnplugAll();
    ChipDesc quiet;  // no status packet ends the partly filled transfer
    quiet.idleStatus = false;
    chip = &Plug(quiet);
    handle = Open(quiet.serial);
    ASSERT_EQ(FT_SetTimeouts(handle, 1000, 1000), FT_OK);
    const std::vector<uint8_t> before = Pattern(3 * 510, 8);  // full packets: the transfer waits
    chip->Send(before);
    // The bytes must have left the chip and sit in a transfer when the reset comes; otherwise the
    // test would not reach the case it is about.
    ASSERT_TRUE(WaitUntil([&] { return chip->PayloadDelivered() == before.size(); }));
    ASSERT_EQ(FT_ResetDevice(handle), FT_OK);
    const std::vector<uint8_t> after = Pattern(100, 9);
    chip->Send(after);
    // Asks for one byte more than was sent, so that a leftover would show at either end of the
    // result.
    EXPECT_EQ(ReadUpTo(handle, after.size() + 1), after) << "nothing from before the reset";
}

TEST_F(EmulatedStream, AFullSpeedChipStreamsInPacketsOf64) {
    CloseAndUnplugAll();
    ChipDesc fullSpeed;
    fullSpeed.highSpeed = false;
    chip = &Plug(fullSpeed);
    handle = Open(fullSpeed.serial);
    ASSERT_EQ(FT_SetTimeouts(handle, 1000, 1000), FT_OK);
    // That makes 1612 full packets and one of 56 bytes, each with two status bytes to strip at a
    // boundary of 64 and not 512.
    const std::vector<uint8_t> bytes = Pattern(100000, 10);  // 62 bytes a packet
    chip->Send(bytes);
    EXPECT_EQ(ReadUpTo(handle, bytes.size()), bytes);
    const std::vector<FT_DEVICE_LIST_INFO_NODE> records = List();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Flags & FT_FLAGS_HISPEED, 0u);
}

TEST_F(EmulatedStream, AnIdleChipsStatusPacketsBringNoBytes) {
    ASSERT_EQ(FT_SetLatencyTimer(handle, 2), FT_OK);
    // Packets have been sent since the open, so the 50 are counted from here.
    const uint64_t start = chip->StatusPacketsSent();
    EXPECT_TRUE(WaitUntil([&] { return chip->StatusPacketsSent() >= start + 50; }));
    EXPECT_EQ(Queued(), 0u);
    const std::vector<uint8_t> bytes = Pattern(2 * 510, 11);  // full packets: the timer ends them
    chip->Send(bytes);
    EXPECT_EQ(ReadUpTo(handle, bytes.size()), bytes);
}

}  // namespace
}  // namespace emulated
