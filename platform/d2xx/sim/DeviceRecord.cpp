/*
 * Builds the D2XX view of a simulated device from its description and open handle, deriving the
 * USB id and speed flag from the chip type.
 */
#include "DeviceRecord.h"

#include <algorithm>
#include <cstring>

namespace d2xx::sim {

namespace {
constexpr DWORD kFtdiVendor = 0x0403;

DWORD ProductId(FT_DEVICE type) {
    switch (type) {
        case FT_DEVICE_BM:
        case FT_DEVICE_AM:
        case FT_DEVICE_232R: return 0x6001;
        case FT_DEVICE_100AX: return 0x8372;
        case FT_DEVICE_2232C:
        case FT_DEVICE_2232H: return 0x6010;
        case FT_DEVICE_4232H: return 0x6011;
        case FT_DEVICE_232H: return 0x6014;
        case FT_DEVICE_X_SERIES: return 0x6015;
        // An unlisted type still gets the vendor half of the id, so UsbId gives 0x04030000.
        default: return 0;
    }
}

bool IsHighSpeed(FT_DEVICE type) {
    return type == FT_DEVICE_2232H || type == FT_DEVICE_4232H || type == FT_DEVICE_232H;
}
}  // namespace

DWORD UsbId(FT_DEVICE type) { return (kFtdiVendor << 16) | ProductId(type); }

FT_DEVICE_LIST_INFO_NODE ListRecord(const DeviceDesc& desc, FT_HANDLE open) {
    // Zeroed first, since CopyField writes no further than the terminator.
    FT_DEVICE_LIST_INFO_NODE record{};
    record.Flags = (open ? FT_FLAGS_OPENED : 0) | (IsHighSpeed(desc.type) ? FT_FLAGS_HISPEED : 0);
    record.Type = desc.type;
    record.ID = UsbId(desc.type);
    record.LocId = desc.locId;
    CopyField(record.SerialNumber, sizeof record.SerialNumber, desc.serialNumber);
    CopyField(record.Description, sizeof record.Description, desc.description);
    record.ftHandle = open;
    return record;
}

void CopyField(char* field, std::size_t size, const std::string& text) {
    // `size` must be at least 1, or the subtraction wraps round and the cut is lost. A field of 16
    // bytes takes 15 characters.
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

}  // namespace d2xx::sim
