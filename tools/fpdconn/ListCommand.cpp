// `fpdconn list`: the attached detectors, as the module's EnumDevices finds them, with their type
// and description from the D2XX device list.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "connection/Connection.h"
#include "connection/SimDetector.h"
#include "d2xx/D2xx.h"
#include "d2xx/ListedEeprom.h"

namespace fpdconn {

namespace {

constexpr int32_t kMaxDetectors = 64;

const char* TypeName(ULONG type)
{
    switch (type) {
    case FT_DEVICE_BM: return "FT232BM";
    case FT_DEVICE_AM: return "FT232AM";
    case FT_DEVICE_100AX: return "FT100AX";
    case FT_DEVICE_2232C: return "FT2232C";
    case FT_DEVICE_232R: return "FT232R";
    case FT_DEVICE_2232H: return "FT2232H";
    case FT_DEVICE_4232H: return "FT4232H";
    case FT_DEVICE_232H: return "FT232H";
    case FT_DEVICE_X_SERIES: return "FT-X";
    default: return "unknown";
    }
}

// Empty when the list cannot be read: the detectors are then shown without the details.
std::vector<FT_DEVICE_LIST_INFO_NODE> DeviceList()
{
    DWORD count = 0;
    if (FT_CreateDeviceInfoList(&count) != FT_OK || count == 0) return {};
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
    if (FT_GetDeviceInfoList(nodes.data(), &count) != FT_OK) return {};
    nodes.resize(std::min<std::size_t>(count, nodes.size()));
    return nodes;
}

std::string Field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// What the FT232H's EEPROM configures channel A as: synchronous FIFO mode needs "245 FIFO".
// Read without opening the device, so that listing leaves every board as it was (a serial or JTAG
// adapter keeps its driver and settings); "unknown" where it cannot be read so (no access to the
// device, or the driver cannot).
const char* EepromMode(const FT_DEVICE_LIST_INFO_NODE& node)
{
    if (node.Type != FT_DEVICE_232H) return "-";
    char serial[sizeof node.SerialNumber + 1] = {};
    std::memcpy(serial, node.SerialNumber, sizeof node.SerialNumber);
    FT_EEPROM_232H eeprom{};
    const FT_STATUS status = d2xx::ReadListedEeprom(serial, &eeprom);
    if (status == FT_EEPROM_NOT_PROGRAMMED) return "blank";
    if (status != FT_OK) return "unknown";
    if (eeprom.IsFifo) return "245-FIFO";
    if (eeprom.IsFifoTar) return "CPU-FIFO";
    if (eeprom.IsFastSer) return "fast-serial";
    if (eeprom.IsFT1248) return "FT1248";
    return "UART";
}

}  // namespace

int RunList(const ListOptions& options)
{
    std::optional<SimDetector> simulated;
    if (options.sim) {
        d2xx::sim::SimBus::Instance().Activate();
        simulated.emplace();
    }

    Connection connection = CreateConnection();
    std::vector<FpdDeviceEntry> entries(kMaxDetectors);
    int32_t count = kMaxDetectors;
    const int status = connection->EnumDevices(entries.data(), &count);
    if (status != CONN_OK) {
        std::fprintf(stderr, "fpdconn list: listing the detectors failed: %s\n", DescribeStatus(status).c_str());
        return kExitFailure;
    }
    if (count == 0) {
        std::printf("no detector attached\n");
        return kExitOk;
    }

    const std::vector<FT_DEVICE_LIST_INFO_NODE> nodes = DeviceList();
    std::printf("%-15s %-8s %-11s %-5s %s\n", "SERIAL", "TYPE", "MODE", "USB", "DESCRIPTION");
    for (int32_t i = 0; i < count; ++i) {
        const std::string serial = Field(entries[i].szSerialNumber, sizeof entries[i].szSerialNumber);
        const char* type = "?";
        const char* mode = "?";
        const char* speed = "?";  // high: 480 Mbit/s, 512-byte packets; full: 12 Mbit/s, about 1 Mbyte/s
        std::string description = "?";
        for (const FT_DEVICE_LIST_INFO_NODE& node : nodes) {
            if (Field(node.SerialNumber, sizeof node.SerialNumber) != serial) continue;
            type = TypeName(node.Type);
            mode = EepromMode(node);
            speed = node.Flags & FT_FLAGS_HISPEED ? "high" : "full";
            description = Field(node.Description, sizeof node.Description);
        }
        std::printf("%-15s %-8s %-11s %-5s %s\n", serial.c_str(), type, mode, speed, description.c_str());
    }
    return kExitOk;
}

}  // namespace fpdconn
