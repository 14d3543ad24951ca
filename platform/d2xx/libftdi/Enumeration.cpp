/*
 * Builds the D2XX device list from what libftdi finds on the bus. ListDevices searches by the
 * default ids and then by the custom pair, and Listed turns each match into an entry. A device
 * known to the openHere callback keeps its handle's record; for another one RecordOf assembles the
 * record from the descriptor, the port path and the strings.
 */
#include "Enumeration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "DeviceFacts.h"

namespace d2xx::libftdi {

namespace {
constexpr int kMaxPortDepth = 7;  // the USB limit of tiers below the root hub

struct PortPath {
    uint8_t ports[kMaxPortDepth] = {};
    int count = 0;
};

PortPath PortsOf(libusb_device* device) {
    PortPath path;
    // A libusb error is negative and becomes an empty path.
    path.count = std::max(0, libusb_get_port_numbers(device, path.ports, kMaxPortDepth));
    return path;
}

// Cuts the text to fit and always terminates it: a 16-byte field keeps 15 characters. The size
// must not be 0, since size - 1 would wrap around.
void CopyField(char* field, std::size_t size, const std::string& text) {
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// The first line of a sysfs attribute of the device, e.g. "serial"; empty when there is none.
std::string SysfsAttribute(uint8_t bus, const PortPath& path, const char* name) {
    // Bus 1 with ports 2 and 3 gives the directory "1-2.3". If the file cannot be opened, getline
    // reads nothing and the result is empty.
    std::string file = "/sys/bus/usb/devices/" + std::to_string(bus) + "-";
    for (int i = 0; i < path.count; ++i) {
        if (i > 0) file += '.';
        file += std::to_string(path.ports[i]);
    }
    std::ifstream in(file + "/" + name);
    std::string line;
    std::getline(in, line);
    return line;
}

// When libftdi fails, both fields are overwritten from sysfs, even if it had already filled one of
// them.
void ReadStrings(ftdi_context& ftdi, libusb_device* device, uint8_t bus, const PortPath& path,
                 FT_DEVICE_LIST_INFO_NODE& record) {
    if (ftdi_usb_get_strings2(&ftdi, device, nullptr, 0, record.Description,
                              sizeof record.Description, record.SerialNumber,
                              sizeof record.SerialNumber) == 0) {
        return;
    }
    // The kernel read the same string descriptors when the device arrived; its copies can be read
    // without opening the device.
    CopyField(record.SerialNumber, sizeof record.SerialNumber, SysfsAttribute(bus, path, "serial"));
    CopyField(record.Description, sizeof record.Description, SysfsAttribute(bus, path, "product"));
}

FT_DEVICE_LIST_INFO_NODE RecordOf(ftdi_context& ftdi, libusb_device* device) {
    FT_DEVICE_LIST_INFO_NODE record{};
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(device, &descriptor);
    const uint8_t bus = libusb_get_bus_number(device);
    const PortPath path = PortsOf(device);
    record.Type = ChipType(descriptor.bcdDevice, descriptor.iSerialNumber != 0);
    // Vendor 0x0403 with product 0x6014 gives 0x04036014, the layout that customIds uses too.
    record.ID = static_cast<ULONG>(descriptor.idVendor) << 16 | descriptor.idProduct;
    record.LocId = LocationId(bus, path.ports, path.count);
    if (libusb_get_device_speed(device) >= LIBUSB_SPEED_HIGH) record.Flags |= FT_FLAGS_HISPEED;
    ReadStrings(ftdi, device, bus, path, record);
    return record;
}
bool IsListed(const std::vector<ListedDevice>& listed, libusb_device* device) {
    // Comparing pointers is enough because both searches run on one libusb context, which keeps a
    // single object for a device while it is referenced.
    return std::any_of(listed.begin(), listed.end(),
                       [device](const ListedDevice& l) { return l.device.get() == device; });
}

ListedDevice Listed(ftdi_context& ftdi, const OpenRecords& openHere, libusb_device* usb) {
    ListedDevice device;
    device.device = RefDevice(usb);
    device.address = {libusb_get_bus_number(usb), libusb_get_device_address(usb)};
    // Asked before RecordOf, which would have libftdi open the device again to read its strings.
    const std::optional<FT_DEVICE_LIST_INFO_NODE> open = openHere(device.address);
    device.record = open ? *open : RecordOf(ftdi, usb);
    return device;
}
}  // namespace

std::string NodePath(UsbAddress address) {
    // The longest path, with both numbers at 255, takes 20 characters and the terminator.
    char path[32];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", address.bus, address.device);
    return path;
}

std::string Label(const ListedDevice& listed) {
    return listed.record.SerialNumber[0] ? listed.record.SerialNumber : NodePath(listed.address);
}

bool ListDevices(ftdi_context& ftdi, const OpenRecords& openHere, DWORD customIds,
                 std::vector<ListedDevice>& listed) {
    listed.clear();
    ftdi_device_list* found = nullptr;
    // Passing 0 for both ids makes libftdi search for its own default ids.
    const int defaultCount = ftdi_usb_find_all(&ftdi, &found, 0, 0);
    const DeviceList defaults(found);
    ftdi_device_list* custom = nullptr;
    const int customCount =
        customIds == 0 ? 0
                       : ftdi_usb_find_all(&ftdi, &custom, static_cast<int>(customIds >> 16),
                                           static_cast<int>(customIds & 0xFFFF));
    const DeviceList customs(custom);
    // Tested once both lists have their owners; `listed` is still empty at this point, so a
    // failure never leaves a partial list.
    if (defaultCount < 0 || customCount < 0) return false;
    // The default list goes first, so `listed` already holds its devices when the custom matches
    // are checked for duplicates. With customIds 0 the second list is null and adds nothing.
    for (const ftdi_device_list* list : {found, custom}) {
        for (const ftdi_device_list* entry = list; entry; entry = entry->next) {
            if (list == custom && IsListed(listed, entry->dev)) continue;  // a default id too
            listed.push_back(Listed(ftdi, openHere, entry->dev));
        }
    }
    return true;
}

}  // namespace d2xx::libftdi
