#pragma once
// An FT232H's EEPROM as a listing shows it: read by serial number without opening the device, so
// that listing changes nothing on any device. Where the driver's open would disturb a device (on
// Linux it detaches the kernel's serial driver, resets the chip and sets its baud rate), the
// backend reads the EEPROM with vendor control requests alone, which need no claimed interface.

#include "D2xx.h"

namespace d2xx {

// The decoded EEPROM of the listed FT232H with serial number `serial`, as FT_EEPROM_Read fills
// it. FT_EEPROM_NOT_PROGRAMMED for a blank one; FT_DEVICE_NOT_FOUND, FT_DEVICE_NOT_OPENED (no
// access) or FT_EEPROM_READ_FAILED when it cannot be read so, FT_INVALID_PARAMETER for a chip of
// another type.
FT_STATUS ReadListedEeprom(const char* serial, FT_EEPROM_232H* eeprom);

}  // namespace d2xx
