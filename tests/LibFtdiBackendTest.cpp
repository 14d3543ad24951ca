// The libftdi backend where no device is needed: the list on this machine, unknown devices,
// argument and handle checks. (tests/umockdev/ drives it against emulated chips.)
#include <gtest/gtest.h>
#include <ftdi.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "d2xx/Backend.h"

namespace {

struct LibFtdiBackend : testing::Test {
    d2xx::Backend& backend = d2xx::HardwareBackend();
};

TEST_F(LibFtdiBackend, ListsOnlyFtdiDevicesAndNoneWithoutUsb) {
    DWORD count = 99;
    ASSERT_EQ(backend.CreateDeviceInfoList(&count), FT_OK);
    std::vector<FT_DEVICE_LIST_INFO_NODE> records(count + 1);
    DWORD copied = 0;
    ASSERT_EQ(backend.GetDeviceInfoList(records.data(), &copied), FT_OK);
    EXPECT_EQ(copied, count);
    for (DWORD i = 0; i < copied; ++i) {
        const FT_DEVICE_LIST_INFO_NODE& record = records[i];
        EXPECT_EQ(record.ID >> 16, 0x0403u) << i;
        EXPECT_EQ(record.Flags & FT_FLAGS_OPENED, 0u) << "nothing is open here";
        EXPECT_EQ(record.ftHandle, nullptr);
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
    uint8_t buffer[8] = {};
    DWORD count = 77;
    FT_DEVICE type = FT_DEVICE_UNKNOWN;
    char serial[16] = "untouched";
    const std::pair<const char*, std::function<FT_STATUS(FT_HANDLE)>> calls[] = {
        {"Close", [&](FT_HANDLE h) { return backend.Close(h); }},
        {"GetDriverVersion", [&](FT_HANDLE h) { return backend.GetDriverVersion(h, &count); }},
        {"ResetDevice", [&](FT_HANDLE h) { return backend.ResetDevice(h); }},
        {"SetBitMode", [&](FT_HANDLE h) { return backend.SetBitMode(h, 0xFF, 0x40); }},
        {"SetLatencyTimer", [&](FT_HANDLE h) { return backend.SetLatencyTimer(h, 2); }},
        {"SetUSBParameters", [&](FT_HANDLE h) { return backend.SetUSBParameters(h, 4096, 4096); }},
        {"SetFlowControl",
         [&](FT_HANDLE h) { return backend.SetFlowControl(h, FT_FLOW_NONE, 0, 0); }},
        {"SetEventNotification",
         [&](FT_HANDLE h) { return backend.SetEventNotification(h, FT_EVENT_RXCHAR, nullptr); }},
        {"SetTimeouts", [&](FT_HANDLE h) { return backend.SetTimeouts(h, 100, 100); }},
        {"GetQueueStatus", [&](FT_HANDLE h) { return backend.GetQueueStatus(h, &count); }},
        {"Read", [&](FT_HANDLE h) { return backend.Read(h, buffer, sizeof buffer, &count); }},
        {"Write", [&](FT_HANDLE h) { return backend.Write(h, buffer, sizeof buffer, &count); }},
        {"GetDeviceInfo",
         [&](FT_HANDLE h) {
             return backend.GetDeviceInfo(h, &type, &count, serial, nullptr, nullptr);
         }},
    };
    for (const FT_HANDLE handle : handles) {
        for (const auto& [name, call] : calls) {
            EXPECT_EQ(call(handle), FT_INVALID_HANDLE) << name << " on " << handle;
        }
    }
    EXPECT_EQ(count, 77u) << "no output is written";
    EXPECT_EQ(type, FT_DEVICE_UNKNOWN);
    EXPECT_STREQ(serial, "untouched");
}

TEST_F(LibFtdiBackend, TheLibraryVersionIsLibftdis) {
    DWORD version = 0;
    ASSERT_EQ(backend.GetLibraryVersion(&version), FT_OK);
    const ftdi_version_info libftdi = ftdi_get_library_version();
    char printed[40];
    char expected[40];
    std::snprintf(printed, sizeof printed, "%02x.%02x.%02x", version >> 16 & 0xFF,
                  version >> 8 & 0xFF, version & 0xFF);
    std::snprintf(expected, sizeof expected, "%02d.%02d.%02d", libftdi.major, libftdi.minor,
                  libftdi.micro);
    EXPECT_STREQ(printed, expected);
}

}  // namespace
