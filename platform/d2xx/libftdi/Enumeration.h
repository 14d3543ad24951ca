#pragma once
// The FTDI devices on the bus, as the D2XX device list shows them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../D2xx.h"
#include "UsbObjects.h"

namespace d2xx::libftdi {

// Where a device sits while it stays plugged in; a replugged device gets a new address.
struct UsbAddress {
    uint8_t bus = 0;
    uint8_t device = 0;
    bool operator==(const UsbAddress& other) const {
        return bus == other.bus && device == other.device;
    }
};

// "/dev/bus/usb/001/005", the usbfs node whose permissions decide who may open the device.
std::string NodePath(UsbAddress address);

struct ListedDevice {
    DeviceRef device;
    UsbAddress address;
    FT_DEVICE_LIST_INFO_NODE record{};
};

// How the backend's lines name a device: its serial number, or its node when it has none.
std::string Label(const ListedDevice& listed);

// The records of the devices this process has open, by address; nullopt for the others.
using OpenRecords = std::function<std::optional<FT_DEVICE_LIST_INFO_NODE>(UsbAddress)>;

// Every FTDI device (libftdi's default product ids, and `customIds`, vendor << 16 | product, when
// not 0) that `ftdi`'s libusb context sees, in libusb's order. A device this process has open is
// listed with its handle's record; for the others the strings are read through libftdi, or from
// sysfs where usbfs refuses (busy, no permission), or left empty. False when libusb could not
// list the bus.
bool ListDevices(ftdi_context& ftdi, const OpenRecords& openHere, DWORD customIds,
                 std::vector<ListedDevice>& listed);

}  // namespace d2xx::libftdi
