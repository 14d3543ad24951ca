#pragma once
// What the D2XX records say about a USB device, worked out from what the USB stack reports.

#include <cstdint>

#include "../D2xx.h"

namespace d2xx::libftdi {

// The chip type behind an FTDI device descriptor's bcdDevice. The earliest BM chips report the AM's
// 0x0200 when they carry no serial number.
FT_DEVICE ChipType(uint16_t bcdDevice, bool hasSerialNumber);

// The bus number followed by one hex digit per port of the path to the device, so bus 1, ports 2.3
// reads 0x123. Ports above 15 share a digit with others; such hubs are rare behind a detector.
DWORD LocationId(uint8_t bus, const uint8_t* ports, int portCount);

// A version in the D2XX encoding 0x00MMmmpp, each part as two decimal digits (1.0.26: 0x00010026),
// so that printing it in hex reads as the version.
DWORD VersionCode(int major, int minor, int micro);

}  // namespace d2xx::libftdi
