// The libftdi backend against a real FT232H. It runs only when FPD_TEST_FT232H_SERIAL names an
// attached one; the chip is reset and put in synchronous FIFO mode, as the module does. It reports
// the USB speed, the EEPROM's mode and the bytes that came in a second (test properties in
// --gtest_output=xml); it measures no throughput.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "d2xx/Backend.h"

namespace {

using Clock = std::chrono::steady_clock;

class LibFtdiHardware : public testing::Test {
protected:
    void SetUp() override {
        const char* named = std::getenv("FPD_TEST_FT232H_SERIAL");
        if (!named || !*named) {
            GTEST_SKIP() << "set FPD_TEST_FT232H_SERIAL to the serial number of an attached "
                            "FT232H to run this test";
        }
        serial = named;
    }

    // The record of the device with `serial`, or one with an empty serial number.
    FT_DEVICE_LIST_INFO_NODE Listed() {
        DWORD count = 0;
        EXPECT_EQ(backend.CreateDeviceInfoList(&count), FT_OK);
        std::vector<FT_DEVICE_LIST_INFO_NODE> records(count + 1);
        EXPECT_EQ(backend.GetDeviceInfoList(records.data(), &count), FT_OK);
        for (DWORD i = 0; i < count; ++i) {
            if (serial == records[i].SerialNumber) return records[i];
        }
        return {};
    }

    FT_HANDLE Open() {
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(backend.OpenEx(serial.data(), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK)
            << "see the backend's line on stderr";
        return handle;
    }

    d2xx::Backend& backend = d2xx::HardwareBackend();
    std::string serial;
};

TEST_F(LibFtdiHardware, ListsOpensConfiguresReadsAndCloses) {
    const FT_DEVICE_LIST_INFO_NODE before = Listed();
    ASSERT_EQ(serial, before.SerialNumber) << "not listed";
    EXPECT_EQ(before.Type, FT_DEVICE_232H);
    EXPECT_EQ(before.ID, 0x04036014u);
    EXPECT_EQ(before.ftHandle, nullptr);

    // Where the detector's rate depends on the port: a full-speed one carries about 1 Mbyte/s.
    const bool highSpeed = before.Flags & FT_FLAGS_HISPEED;
    RecordProperty("usb_speed", highSpeed ? "high" : "full");
    EXPECT_TRUE(highSpeed) << "plugged into a full-speed port or hub";

    const FT_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    FT_EEPROM_232H eeprom{};
    eeprom.common.deviceType = FT_DEVICE_232H;
    const FT_STATUS read =
        backend.EepromRead(handle, &eeprom, sizeof eeprom, nullptr, nullptr, nullptr, nullptr);
    RecordProperty("eeprom_mode", read == FT_EEPROM_NOT_PROGRAMMED ? "blank"
                                  : read != FT_OK                  ? "unreadable"
                                  : eeprom.IsFifo                  ? "245 FIFO"
                                                                   : "not 245 FIFO");
    EXPECT_EQ(read, FT_OK);
    EXPECT_EQ(eeprom.IsFifo, 1) << "synchronous FIFO mode needs channel A as 245 FIFO";
    EXPECT_EQ(eeprom.common.VendorId, before.ID >> 16);
    EXPECT_EQ(eeprom.common.ProductId, before.ID & 0xFFFF);
    const FT_DEVICE_LIST_INFO_NODE open = Listed();
    EXPECT_EQ(open.Flags & FT_FLAGS_OPENED, FT_FLAGS_OPENED);
    EXPECT_EQ(open.ftHandle, handle);
    FT_HANDLE second = nullptr;
    EXPECT_EQ(backend.OpenEx(serial.data(), FT_OPEN_BY_SERIAL_NUMBER, &second),
              FT_DEVICE_NOT_OPENED);

    // The module's sequence.
    EXPECT_EQ(backend.ResetDevice(handle), FT_OK);
    EXPECT_EQ(backend.SetBitMode(handle, 0xFF, FT_BITMODE_RESET), FT_OK);
    EXPECT_EQ(backend.SetBitMode(handle, 0xFF, FT_BITMODE_SYNC_FIFO), FT_OK);
    EXPECT_EQ(backend.SetLatencyTimer(handle, 2), FT_OK);
    EXPECT_EQ(backend.SetUSBParameters(handle, 65536, 4096), FT_OK);
    EXPECT_EQ(backend.SetFlowControl(handle, FT_FLOW_RTS_CTS, 0, 0), FT_OK);
    EXPECT_EQ(backend.SetTimeouts(handle, 100, 100), FT_OK);

    FT_DEVICE type = FT_DEVICE_UNKNOWN;
    char named[16] = {};
    EXPECT_EQ(backend.GetDeviceInfo(handle, &type, nullptr, named, nullptr, nullptr), FT_OK);
    EXPECT_EQ(type, FT_DEVICE_232H);
    EXPECT_EQ(serial, named);

    // Whatever the detector sends for a second arrives without an error.
    std::vector<uint8_t> block(65536);
    uint64_t total = 0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < end) {
        DWORD got = 0;
        ASSERT_EQ(backend.Read(handle, block.data(), static_cast<DWORD>(block.size()), &got),
                  FT_OK);
        EXPECT_LE(got, block.size());
        total += got;
    }
    RecordProperty("bytes_in_a_second", std::to_string(total));
    DWORD queued = 0;
    EXPECT_EQ(backend.GetQueueStatus(handle, &queued), FT_OK);
    DWORD put = 1;
    EXPECT_EQ(backend.Write(handle, block.data(), 0, &put), FT_OK);
    EXPECT_EQ(put, 0u);

    EXPECT_EQ(backend.Close(handle), FT_OK);
    EXPECT_EQ(backend.GetQueueStatus(handle, &queued), FT_INVALID_HANDLE);
    const FT_HANDLE again = Open();
    EXPECT_NE(again, handle) << "handles are not reused";
    EXPECT_EQ(backend.Close(again), FT_OK);
}

}  // namespace
