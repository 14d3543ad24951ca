#pragma once
// umockdev's test bed: while it lives, this process sees an emulated sysfs and /dev (through the
// preload library) with only the devices a test adds, so real USB devices are neither seen nor
// touched.

#include <umockdev.h>

#include <string>

namespace emulated {

class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // Adds a device from umockdev's record format ("P: /devices/...", "A: name=value", ...).
    void Add(const std::string& record);
    void Remove(const std::string& sysfsPath);
    // Routes the ioctls, reads and writes on `devnode` to `handler`.
    void Attach(const std::string& devnode, UMockdevIoctlBase* handler);
    void Detach(const std::string& devnode);
    // Where the emulated tree lives in the real file system.
    std::string RootDir() const;

private:
    UMockdevTestbed* testbed;
};

}  // namespace emulated
