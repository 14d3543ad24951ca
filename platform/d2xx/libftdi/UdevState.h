#pragma once
// Whether udev is still setting up a device. The kernel creates a usbfs node root's alone; udev's
// rules then give users access, and udev records the device in its database when it is done. An
// open in between is refused although the rules are installed: such an open waits for udev a
// while instead of failing at once, and says which it was when it fails.

#include <string>

#include "Enumeration.h"

namespace d2xx::libftdi {

// udev runs and has not finished with the device at `address`. False where no udev runs.
bool UdevIsSettingUp(UsbAddress address);

// Where udev keeps its state, "/run/udev" unless a test points it into a tree of its own.
void SetUdevRunDir(std::string dir);

}  // namespace d2xx::libftdi
