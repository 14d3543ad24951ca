#pragma once
// Every D2XX call on a handle but FT_Close, through a backend, with arguments that are valid but
// for the handle. The table serves the handles that must be refused: never issued
// (FT_INVALID_HANDLE) and the ones whose device is gone (FT_IO_ERROR). The outputs the calls would
// write start marked, so a test sees that a refused call wrote none.

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "d2xx/Backend.h"

namespace libftdi_test {

struct HandleCalls {
    explicit HandleCalls(d2xx::Backend& backend) {
        eeprom.common.deviceType = FT_DEVICE_232H;
        d2xx::Backend& b = backend;
        calls = {
            {"GetDriverVersion", [&b, this](FT_HANDLE h) { return b.GetDriverVersion(h, &count); }},
            {"ResetDevice", [&b](FT_HANDLE h) { return b.ResetDevice(h); }},
            {"SetBitMode",
             [&b](FT_HANDLE h) { return b.SetBitMode(h, 0xFF, FT_BITMODE_SYNC_FIFO); }},
            {"SetLatencyTimer", [&b](FT_HANDLE h) { return b.SetLatencyTimer(h, 2); }},
            {"SetUSBParameters", [&b](FT_HANDLE h) { return b.SetUSBParameters(h, 4096, 4096); }},
            {"SetFlowControl",
             [&b](FT_HANDLE h) { return b.SetFlowControl(h, FT_FLOW_NONE, 0, 0); }},
            {"SetEventNotification",
             [&b](FT_HANDLE h) { return b.SetEventNotification(h, FT_EVENT_RXCHAR, nullptr); }},
            {"SetTimeouts", [&b](FT_HANDLE h) { return b.SetTimeouts(h, 100, 100); }},
            {"GetQueueStatus", [&b, this](FT_HANDLE h) { return b.GetQueueStatus(h, &count); }},
            {"Read", [&b, this](FT_HANDLE h) { return b.Read(h, buffer, sizeof buffer, &count); }},
            {"Write",
             [&b, this](FT_HANDLE h) { return b.Write(h, buffer, sizeof buffer, &count); }},
            {"GetDeviceInfo",
             [&b, this](FT_HANDLE h) {
                 return b.GetDeviceInfo(h, &type, &count, serial, nullptr, nullptr);
             }},
            {"EepromRead",
             [&b, this](FT_HANDLE h) {
                 return b.EepromRead(h, &eeprom, sizeof eeprom, nullptr, nullptr, nullptr,
                                     serial);
             }},
        };
    }
    HandleCalls(const HandleCalls&) = delete;
    HandleCalls& operator=(const HandleCalls&) = delete;

    bool OutputsUntouched() const {
        return count == 77 && type == FT_DEVICE_UNKNOWN && std::strcmp(serial, "untouched") == 0 &&
               eeprom.common.VendorId == 0;
    }

    struct Call {
        const char* name;
        std::function<FT_STATUS(FT_HANDLE)> run;
    };
    std::vector<Call> calls;
    uint8_t buffer[16] = {};
    DWORD count = 77;
    FT_DEVICE type = FT_DEVICE_UNKNOWN;
    char serial[16] = "untouched";
    FT_EEPROM_232H eeprom{};
};

}  // namespace libftdi_test
