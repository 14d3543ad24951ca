#pragma once
// Why ftdi_usb_open_dev refused a device, in words a user can act on. libftdi only says which of
// its steps failed; the causes behind the refusals users meet (no permission on the usbfs node,
// another program holding the chip, a kernel driver that stays bound) are found by asking libusb.

#include <string>

#include "Enumeration.h"

namespace d2xx::libftdi {

std::string WhyNotOpened(ftdi_context& ftdi, const ListedDevice& listed, int openStatus);

// The device's node refuses this process.
bool RefusedForPermission(const ListedDevice& listed);

}  // namespace d2xx::libftdi
