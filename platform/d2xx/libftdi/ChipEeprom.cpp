/*
 * Reads an FT232H's EEPROM through libftdi and turns it into a ChipEeprom. ReadChipEeprom loads
 * the image into the context, singles out a blank one, has libftdi decode it there and copies the
 * decoded values out one by one. The result starts as FT_EEPROM_READ_FAILED, so an early return
 * means failure unless it sets another status, and FT_OK is set last. ReadUnopenedChipEeprom runs
 * the same steps on a handle opened just for the read.
 */
#include "ChipEeprom.h"

#include <algorithm>

namespace d2xx::libftdi {

namespace {
constexpr int kEepromBytes = 256;  // an FT232H's 93C56

// A value that libftdi refuses to give reads as 0, which callers cannot tell from a stored 0.
int Value(ftdi_context& ftdi, ftdi_eeprom_value name) {
    int value = 0;
    return ftdi_get_eeprom_value(&ftdi, name, &value) == 0 ? value : 0;
}

UCHAR Flag(ftdi_context& ftdi, ftdi_eeprom_value name) {
    return Value(ftdi, name) != 0 ? 1 : 0;
}
}  // namespace

// The status is tested first because the fields are all zero until an image is decoded, and zero
// flags would read as "UART".
std::string ChipEeprom::ModeText() const {
    if (status == FT_EEPROM_NOT_PROGRAMMED) return "blank";
    if (status != FT_OK) return "unreadable";
    if (fields.IsFifo) return "245 FIFO";
    if (fields.IsFifoTar) return "CPU FIFO";
    if (fields.IsFastSer) return "fast serial";
    if (fields.IsFT1248) return "FT1248";
    return "UART";
}

ChipEeprom ReadChipEeprom(ftdi_context& ftdi) {
    ChipEeprom eeprom;
    if (ftdi_read_eeprom(&ftdi) != 0) return eeprom;
    unsigned char image[kEepromBytes];
    if (ftdi_get_eeprom_buf(&ftdi, image, kEepromBytes) != 0) return eeprom;
    // This test has to precede decoding: erased bytes hold no valid checksum, so a blank chip
    // would otherwise be reported as unreadable.
    if (std::all_of(image, image + kEepromBytes, [](unsigned char b) { return b == 0xFF; })) {
        eeprom.status = FT_EEPROM_NOT_PROGRAMMED;
        return eeprom;
    }
    if (ftdi_eeprom_decode(&ftdi, 0) != 0) return eeprom;  // its checksum is wrong
    FT_EEPROM_232H& f = eeprom.fields;
    f.common.deviceType = FT_DEVICE_232H;
    f.common.VendorId = static_cast<USHORT>(Value(ftdi, VENDOR_ID));
    f.common.ProductId = static_cast<USHORT>(Value(ftdi, PRODUCT_ID));
    f.common.SerNumEnable = Flag(ftdi, USE_SERIAL);
    f.common.MaxPower = static_cast<USHORT>(Value(ftdi, MAX_POWER));
    f.common.SelfPowered = Flag(ftdi, SELF_POWERED);
    f.common.RemoteWakeup = Flag(ftdi, REMOTE_WAKEUP);
    UCHAR* const cbus[] = {&f.Cbus0, &f.Cbus1, &f.Cbus2, &f.Cbus3, &f.Cbus4,
                           &f.Cbus5, &f.Cbus6, &f.Cbus7, &f.Cbus8, &f.Cbus9};
    for (int i = 0; i < 10; ++i) {
        // Relies on libftdi numbering the CBUS functions consecutively: i = 3 gives
        // CBUS_FUNCTION_3, which goes to Cbus3.
        const auto name = static_cast<ftdi_eeprom_value>(CBUS_FUNCTION_0 + i);
        *cbus[i] = static_cast<UCHAR>(Value(ftdi, name));
    }
    // One value is compared with four different constants, so at most one flag is set; a UART
    // channel sets none of them.
    const int type = Value(ftdi, CHANNEL_A_TYPE);
    f.IsFifo = type == CHANNEL_IS_FIFO;
    f.IsFifoTar = type == CHANNEL_IS_CPU;
    f.IsFastSer = type == CHANNEL_IS_OPTO;
    f.IsFT1248 = type == CHANNEL_IS_FT1284;
    f.PowerSaveEnable = Flag(ftdi, POWER_SAVE);
    f.DriverType = Value(ftdi, CHANNEL_A_DRIVER) == DRIVER_VCP ? 1 : 0;  // D2XX's 1 is VCP
    // The chip serves its string descriptors from the EEPROM. (libftdi's ftdi_eeprom_get_strings
    // crashes on an EEPROM without strings.)
    libusb_device_descriptor descriptor{};
    unsigned char text[64] = {};
    // A missing or unreadable manufacturer string leaves the field empty and does not fail the
    // read.
    if (libusb_get_device_descriptor(libusb_get_device(ftdi.usb_dev), &descriptor) == 0 &&
        descriptor.iManufacturer != 0 &&
        libusb_get_string_descriptor_ascii(ftdi.usb_dev, descriptor.iManufacturer, text,
                                           sizeof text - 1) > 0) {
        eeprom.manufacturer = reinterpret_cast<const char*>(text);
    }
    eeprom.status = FT_OK;
    return eeprom;
}

ChipEeprom ReadUnopenedChipEeprom(ftdi_context& ftdi, libusb_device* device) {
    libusb_device_handle* opened = nullptr;
    if (libusb_open(device, &opened) != 0) {
        ChipEeprom unread;
        unread.status = FT_DEVICE_NOT_OPENED;
        return unread;
    }
    const DeviceHandle handle(opened);
    // libftdi's EEPROM reading and decoding use the handle and the chip type only; the context
    // lends the handle and never closes it.
    ftdi.usb_dev = opened;
    // Set by hand because libftdi did not open this chip and so has not detected its type.
    ftdi.type = TYPE_232H;
    ChipEeprom eeprom = ReadChipEeprom(ftdi);
    // The context outlives this call but `handle` does not, so the borrowed pointer is taken back
    // first.
    ftdi.usb_dev = nullptr;
    return eeprom;
}

}  // namespace d2xx::libftdi
