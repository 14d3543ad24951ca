#pragma once
// How a simulated device reads in the D2XX records: its USB id, flags and text fields.

#include <cstddef>
#include <string>

#include "SimBus.h"

namespace d2xx::sim {

// (vendor << 16) | product of the chip type.
DWORD UsbId(FT_DEVICE type);

// The device-list record of `desc`, with `open` the handle this process has open on it, or null.
FT_DEVICE_LIST_INFO_NODE ListRecord(const DeviceDesc& desc, FT_HANDLE open);

// Copies `text` into a field of `size` bytes, cut to leave room for the terminator.
void CopyField(char* field, std::size_t size, const std::string& text);

}  // namespace d2xx::sim
