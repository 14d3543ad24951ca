#pragma once
// Every D2XX call that acts on a handle, each with harmless arguments, on a backend of the caller's
// choice: the checks of handles that are invalid or dead run through all of them, on every backend.

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "d2xx/Backend.h"

namespace fpdtest {

// Where the calls write their outputs, so that a check can see that a failed call wrote none.
struct HandleCallOutputs {
    uint8_t buffer[8] = {};
    DWORD count = 77;
    FT_DEVICE type = FT_DEVICE_UNKNOWN;
    char serial[16] = "untouched";
    char description[64] = "untouched";
};

struct HandleCall {
    const char* name;
    FT_STATUS (*call)(d2xx::Backend& backend, FT_HANDLE handle, HandleCallOutputs& out);
};

// FT_Close first: a dead handle fails every call after it.
inline const HandleCall kHandleCalls[] = {
    {"FT_Close", [](d2xx::Backend& b, FT_HANDLE h, HandleCallOutputs&) { return b.Close(h); }},
    {"FT_GetDriverVersion",
     [](d2xx::Backend& b, FT_HANDLE h, HandleCallOutputs& out) { return b.GetDriverVersion(h, &out.count); }},
    {"FT_ResetDevice", [](d2xx::Backend& b, FT_HANDLE h, HandleCallOutputs&) { return b.ResetDevice(h); }},
    {"FT_SetBitMode",
     [](d2xx::Backend& b, FT_HANDLE h, HandleCallOutputs&) { return b.SetBitMode(h, 0xFF, FT_BITMODE_SYNC_FIFO); }},
    {"FT_SetLatencyTimer", [](d2xx::Backend& b, FT_HANDLE h, HandleCallOutputs&) { return b.SetLatencyTimer(h, 2); }},
    {"FT_SetUSBParameters",
     [](d2xx::Backend& b, FT_HANDLE h, HandleCallOutputs&) { return b.SetUSBParameters(h, 65536, 4096); }},
    {"FT_SetFlowControl",
     [](d2xx::Backend& b, FT_HANDLE h, HandleCallOutputs&) {
         return b.SetFlowControl(h, FT_FLOW_RTS_CTS, 0x11, 0x13);
     }},
    {"FT_SetEventNotification",
     [](d2xx::Backend& b, FT_HANDLE h, HandleCallOutputs&) {
         return b.SetEventNotification(h, FT_EVENT_RXCHAR, nullptr);
     }},
    {"FT_SetTimeouts", [](d2xx::Backend& b, FT_HANDLE h, HandleCallOutputs&) { return b.SetTimeouts(h, 100, 100); }},
    {"FT_GetQueueStatus",
     [](d2xx::Backend& b, FT_HANDLE h, HandleCallOutputs& out) { return b.GetQueueStatus(h, &out.count); }},
    {"FT_Read",
     [](d2xx::Backend& b, FT_HANDLE h, HandleCallOutputs& out) {
         return b.Read(h, out.buffer, sizeof out.buffer, &out.count);
     }},
    {"FT_Write",
     [](d2xx::Backend& b, FT_HANDLE h, HandleCallOutputs& out) {
         return b.Write(h, out.buffer, sizeof out.buffer, &out.count);
     }},
    {"FT_GetDeviceInfo",
     [](d2xx::Backend& b, FT_HANDLE h, HandleCallOutputs& out) {
         return b.GetDeviceInfo(h, &out.type, &out.count, out.serial, out.description, nullptr);
     }},
};

// Every call but FT_Close on `handle` returns `expected`. A handle never issued (FT_INVALID_HANDLE)
// is refused before any output is touched; a dead one's transfers may still report 0 bytes moved.
inline void ExpectEveryCallRefused(d2xx::Backend& backend, FT_HANDLE handle, FT_STATUS expected) {
    for (const HandleCall& c : kHandleCalls) {
        if (std::strcmp(c.name, "FT_Close") == 0) continue;
        HandleCallOutputs out;
        EXPECT_EQ(c.call(backend, handle, out), expected) << c.name << " on " << handle;
        if (expected != FT_INVALID_HANDLE) continue;
        EXPECT_EQ(out.count, 77u) << c.name << " wrote an output";
        EXPECT_EQ(out.type, FT_DEVICE_UNKNOWN) << c.name;
        EXPECT_STREQ(out.serial, "untouched") << c.name;
    }
}

}  // namespace fpdtest
