/*
 * Packs USB facts into the number formats of the D2XX records, from the arguments alone, without
 * touching a device or keeping state.
 */
#include "DeviceFacts.h"

namespace d2xx::libftdi {

namespace {
// Puts each decimal digit in four bits, after clamping to 0..99: 26 becomes 0x26 and 120 becomes
// 0x99.
DWORD TwoDecimalDigits(int part) {
    const DWORD clamped = part < 0 ? 0 : part > 99 ? 99 : static_cast<DWORD>(part);
    return (clamped / 10) << 4 | clamped % 10;
}
}  // namespace

FT_DEVICE ChipType(uint16_t bcdDevice, bool hasSerialNumber) {
    switch (bcdDevice) {
        case 0x0200: return hasSerialNumber ? FT_DEVICE_AM : FT_DEVICE_BM;
        case 0x0400: return FT_DEVICE_BM;
        case 0x0500: return FT_DEVICE_2232C;
        case 0x0600: return FT_DEVICE_232R;
        case 0x0700: return FT_DEVICE_2232H;
        case 0x0800: return FT_DEVICE_4232H;
        case 0x0900: return FT_DEVICE_232H;
        case 0x1000: return FT_DEVICE_X_SERIES;
        default: return FT_DEVICE_UNKNOWN;
    }
}

DWORD LocationId(uint8_t bus, const uint8_t* ports, int portCount) {
    DWORD id = bus;
    // Bus 1 with ports 2 and 3 grows from 0x1 to 0x12 to 0x123; without ports the id is the bus
    // alone.
    for (int i = 0; i < portCount; ++i) id = id << 4 | (ports[i] & 0x0F);
    return id;
}

DWORD VersionCode(int major, int minor, int micro) {
    return TwoDecimalDigits(major) << 16 | TwoDecimalDigits(minor) << 8 | TwoDecimalDigits(micro);
}

}  // namespace d2xx::libftdi
