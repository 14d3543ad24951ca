#pragma once
// What an FT232H's EEPROM configures, read once when the chip is opened. Synchronous FIFO mode
// needs channel A configured as a 245 FIFO: with a UART-mode or blank EEPROM every call succeeds
// and no byte ever arrives, so the backend says so at open and FT_EEPROM_Read tells the tools.

#include <string>

#include "../D2xx.h"
#include "UsbObjects.h"

namespace d2xx::libftdi {

struct ChipEeprom {
    // What FT_EEPROM_Read answers: FT_OK with the fields below, FT_EEPROM_NOT_PROGRAMMED for a
    // blank EEPROM, FT_EEPROM_READ_FAILED when it could not be read or its checksum is wrong.
    FT_STATUS status = FT_EEPROM_READ_FAILED;
    // The header, the CBUS functions and the interface flags; the pins' drive, slew and Schmitt
    // settings stay zero.
    FT_EEPROM_232H fields{};
    std::string manufacturer;  // the description and serial number are the device record's

    bool IsFifo() const { return status == FT_OK && fields.IsFifo; }
    // "245 FIFO", "UART", ..., or why there is no mode, for the line said at open.
    std::string ModeText() const;
};

// Reads and decodes the EEPROM of the chip open on `ftdi` (an FT232H).
ChipEeprom ReadChipEeprom(ftdi_context& ftdi);
// The same for an FT232H that is not open, on `ftdi`, a context of its own that listed it: through
// a libusb handle of its own, with vendor control requests only, which need neither the interface
// nor the kernel driver detached from it. FT_DEVICE_NOT_OPENED when libusb cannot open the node.
ChipEeprom ReadUnopenedChipEeprom(ftdi_context& ftdi, libusb_device* device);

}  // namespace d2xx::libftdi
