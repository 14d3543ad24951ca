#include "UdevState.h"

#include <sys/stat.h>

#include <mutex>

namespace d2xx::libftdi {

namespace {
constexpr unsigned kUsbDeviceMajor = 189;

std::mutex runDirMutex;
std::string runDir = "/run/udev";  // guarded by runDirMutex

bool Exists(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

std::string RunDir() {
    std::lock_guard<std::mutex> lock(runDirMutex);
    return runDir;
}
}  // namespace

bool UdevIsSettingUp(UsbAddress address) {
    const std::string dir = RunDir();
    // udevd's control socket: without it nobody will change the node.
    if (!Exists(dir + "/control")) return false;
    // The kernel numbers usbfs nodes 128 to a bus; udev's record of one is named after it.
    const unsigned minor = (address.bus - 1u) * 128u + (address.device - 1u);
    return !Exists(dir + "/data/c" + std::to_string(kUsbDeviceMajor) + ":" + std::to_string(minor));
}

void SetUdevRunDir(std::string dir) {
    std::lock_guard<std::mutex> lock(runDirMutex);
    runDir = std::move(dir);
}

}  // namespace d2xx::libftdi
