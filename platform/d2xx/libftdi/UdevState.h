#pragma once
// Whether udev is still setting up a device. The kernel creates a usbfs node root's alone; udev's
// rules then give users access, and udev records the device in its database. An open in between
// is refused although the rules are installed: such an open waits for the access a while instead
// of failing at once, and says which it was when it fails. systemd's udev writes the record before
// its RUN stage, where "uaccess" grants the seat user's ACL, so the record alone does not show
// that the access is there.

#include <cstdint>
#include <string>

#include "Enumeration.h"

namespace d2xx::libftdi {

// udevd runs: it may yet change the nodes' permissions.
bool UdevRuns();
// When the usbfs node of the device at `address` last changed its status (a chmod, an ACL set),
// in nanoseconds; 0 when it cannot be read. An open refused for permission is worth trying again
// only once this moved.
int64_t NodeChangeTime(UsbAddress address);
// udev runs and has not finished with the device at `address`. False where no udev runs.
bool UdevIsSettingUp(UsbAddress address);

// Where udev keeps its state, "/run/udev" unless a test points it into a tree of its own.
void SetUdevRunDir(std::string dir);

}  // namespace d2xx::libftdi
