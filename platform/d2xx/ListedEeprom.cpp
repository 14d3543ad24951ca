#include "ListedEeprom.h"

#include "Backend.h"

namespace d2xx {

// For drivers whose open leaves the device as it was until it is configured (the vendor's on
// Windows, the simulated bus).
FT_STATUS Backend::ReadListedEeprom(const char* serial, FT_EEPROM_232H* eeprom) {
    if (!serial || !eeprom) return FT_INVALID_PARAMETER;
    FT_HANDLE handle = nullptr;
    const FT_STATUS opened = OpenEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &handle);
    if (opened != FT_OK) return opened;
    eeprom->common.deviceType = FT_DEVICE_232H;
    const FT_STATUS status =
        EepromRead(handle, eeprom, sizeof *eeprom, nullptr, nullptr, nullptr, nullptr);
    Close(handle);
    return status;
}

FT_STATUS ReadListedEeprom(const char* serial, FT_EEPROM_232H* eeprom) {
    return ActiveBackend().ReadListedEeprom(serial, eeprom);
}

}  // namespace d2xx
