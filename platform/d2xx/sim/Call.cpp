/*
 * Turns a recorded call into text such as "FT_Read(args) = 0", with the status as a bare number.
 */
#include <iterator>

#include "FnCount.h"

namespace d2xx::sim {

const char* FnName(Fn fn) {
    // Indexed by Fn's value, so the order must match the enum; the assertion below checks the
    // count alone and would miss two swapped names.
    static constexpr const char* kNames[] = {
        "FT_CreateDeviceInfoList", "FT_GetDeviceInfoList", "FT_OpenEx",
        "FT_Close",                "FT_GetLibraryVersion", "FT_GetDriverVersion",
        "FT_ResetDevice",          "FT_SetBitMode",        "FT_SetLatencyTimer",
        "FT_SetUSBParameters",     "FT_SetFlowControl",    "FT_SetEventNotification",
        "FT_SetTimeouts",          "FT_GetQueueStatus",    "FT_Read",
        "FT_Write",                "FT_GetDeviceInfo",
    };
    static_assert(std::size(kNames) == kFnCount);
    return kNames[static_cast<std::size_t>(fn)];
}

std::string Call::ToString() const {
    return std::string(FnName(fn)) + "(" + args + ") = " + std::to_string(status);
}

}  // namespace d2xx::sim
