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

int64_t NodeChangeTime(UsbAddress address) {
    struct stat info{};
    if (stat(NodePath(address).c_str(), &info) != 0) return 0;
    return static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

bool UdevRuns() {
    // udevd's control socket: without it nobody will change the node.
    return Exists(RunDir() + "/control");
}

bool UdevIsSettingUp(UsbAddress address) {
    if (!UdevRuns()) return false;
    const std::string dir = RunDir();
    // The kernel numbers usbfs nodes 128 to a bus; udev's record of one is named after it.
    const unsigned minor = (address.bus - 1u) * 128u + (address.device - 1u);
    return !Exists(dir + "/data/c" + std::to_string(kUsbDeviceMajor) + ":" + std::to_string(minor));
}

void SetUdevRunDir(std::string dir) {
    std::lock_guard<std::mutex> lock(runDirMutex);
    runDir = std::move(dir);
}

}  // namespace d2xx::libftdi
