// The libftdi backend where no device is needed: the list on this machine, unknown devices,
// argument and handle checks. (tests/umockdev/ drives it against emulated chips.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "d2xx/Backend.h"
#include "support/HandleCalls.h"
#include "libftdi/PrintedVersion.h"

namespace {

// Drives the hardware backend through its public calls without opening a device, so the outcomes
// rest on enumeration, argument checks and handle lookup alone. The tests all go through the one
// reference that HardwareBackend() returns, and none of them leaves a handle open. The list test
// accepts whatever happens to be plugged in and checks the form of the records. The refusal tests
// pass selectors, flags and handles that must be turned down, and look at the outputs for stray
// writes.
struct LibFtdiBackend : testing::Test {
    d2xx::Backend& backend = d2xx::HardwareBackend();
};

TEST_F(LibFtdiBackend, ListsOnlyFtdiDevicesAndNoneWithoutUsb) {
    DWORD count = 99;
    ASSERT_EQ(backend.CreateDeviceInfoList(&count), FT_OK);
    // The spare element keeps data() non-null when count is 0; GetDeviceInfoList refuses a null
    // record pointer with FT_INVALID_PARAMETER.
    std::vector<FT_DEVICE_LIST_INFO_NODE> records(count + 1);
    DWORD copied = 0;
    ASSERT_EQ(backend.GetDeviceInfoList(records.data(), &copied), FT_OK);
    EXPECT_EQ(copied, count);
    for (DWORD i = 0; i < copied; ++i) {
        const FT_DEVICE_LIST_INFO_NODE& record = records[i];
        // The vendor id is the upper half of ID and the product id the lower: 0x04036014 >> 16 is
        // 0x0403.
        EXPECT_EQ(record.ID >> 16, 0x0403u) << i;
        EXPECT_EQ(record.Flags & FT_FLAGS_OPENED, 0u) << "nothing is open here";
        EXPECT_EQ(record.ftHandle, nullptr);
        // strnlen returns the full field size when it finds no terminator, so a strictly smaller
        // result proves that the string ends inside its field.
        EXPECT_LT(strnlen(record.SerialNumber, sizeof record.SerialNumber),
                  sizeof record.SerialNumber);
        EXPECT_LT(strnlen(record.Description, sizeof record.Description),
                  sizeof record.Description);
    }
    if (!std::filesystem::exists("/dev/bus/usb")) {
        EXPECT_EQ(count, 0u) << "no usbfs, no device";
    }
}

TEST_F(LibFtdiBackend, UnknownDevicesAreNotFound) {
    char serial[] = "NOSUCHSERIAL01";
    char description[] = "No detector has this description";
    // The flag decides how the void* is read: as a pointer to a string for a serial number or
    // description, but as the number itself for a location.
    const std::pair<void*, DWORD> unknown[] = {
        {serial, FT_OPEN_BY_SERIAL_NUMBER},
        {description, FT_OPEN_BY_DESCRIPTION},
        {reinterpret_cast<void*>(uintptr_t{0xFFFFFFF0}), FT_OPEN_BY_LOCATION},
    };
    for (const auto& [arg, flags] : unknown) {
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(backend.OpenEx(arg, flags, &handle), FT_DEVICE_NOT_FOUND) << "flags " << flags;
        EXPECT_EQ(handle, nullptr);
    }
}

TEST_F(LibFtdiBackend, ArgumentsAreChecked) {
    FT_DEVICE_LIST_INFO_NODE record{};
    DWORD count = 1;
    FT_HANDLE handle = nullptr;
    char serial[] = "FT4QKZ9A";
    EXPECT_EQ(backend.CreateDeviceInfoList(nullptr), FT_INVALID_PARAMETER);
    EXPECT_EQ(backend.GetDeviceInfoList(nullptr, &count), FT_INVALID_PARAMETER);
    EXPECT_EQ(backend.GetDeviceInfoList(&record, nullptr), FT_INVALID_PARAMETER);
    EXPECT_EQ(backend.OpenEx(nullptr, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_INVALID_PARAMETER);
    EXPECT_EQ(backend.OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, nullptr), FT_INVALID_PARAMETER);
    // The selectors are the single bits 1, 2 and 4, so 0 selects nothing, 3 combines serial number
    // with description, and 8 lies outside them.
    for (const DWORD flags : {0u, 3u, 8u}) {
        EXPECT_EQ(backend.OpenEx(serial, flags, &handle), FT_INVALID_PARAMETER) << flags;
    }
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(backend.GetLibraryVersion(nullptr), FT_INVALID_PARAMETER);
}

TEST_F(LibFtdiBackend, HandlesItNeverIssuedAreInvalid) {
    int local = 0;
    const FT_HANDLE handles[] = {nullptr, reinterpret_cast<FT_HANDLE>(0x1234), &local,
                                 reinterpret_cast<FT_HANDLE>(0x20010)};
    for (const FT_HANDLE handle : handles) {
        EXPECT_EQ(backend.Close(handle), FT_INVALID_HANDLE) << "Close on " << handle;
        fpdtest::ExpectEveryCallRefused(backend, handle, FT_INVALID_HANDLE);
        FT_EEPROM_232H eeprom{};
        // The caller names the chip in deviceType before a read, so that the refusal can only come
        // from the handle. The rest of the struct stays zero, which lets the VendorId check below
        // notice a write.
        eeprom.common.deviceType = FT_DEVICE_232H;
        char serial[16] = "untouched";
        EXPECT_EQ(backend.EepromRead(handle, &eeprom, sizeof eeprom, nullptr, nullptr, nullptr, serial),
                  FT_INVALID_HANDLE) << "EepromRead on " << handle;
        EXPECT_EQ(eeprom.common.VendorId, 0) << "EepromRead wrote an output";
        EXPECT_STREQ(serial, "untouched");
    }
}

// The versions pkg-config found when the build was configured, such as "1.5" and "1.0.26": printed
// in hex, the D2XX encoding reads as they do.
TEST_F(LibFtdiBackend, TheLibraryVersionIsLibftdis) {
    DWORD version = 0;
    ASSERT_EQ(backend.GetLibraryVersion(&version), FT_OK);
    EXPECT_THAT(libftdi_test::PrintedVersion(version),
                libftdi_test::ReadsAs(FPD_LIBFTDI_VERSION));
}

}  // namespace
