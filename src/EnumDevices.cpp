// Listing the attached FT232H detectors by serial number.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "ConnUSBfifo.h"
#include "NamedMutexGuard.h"
#include "TextHelpers.h"

// Lists the attached FT232H devices that have a serial number into the caller's array. The
// driver's device list is built and copied under the named mutex that OpenDevice also takes, then
// logged and filtered from the private copy.
int CConnUSBfifo::EnumDevices(FpdDeviceEntry* entries, int32_t* count)
{
    if (count == nullptr || entries == nullptr) return CONN_ERR_PARAM;
    // Carries the array's capacity in and the number of entries out, so it is read before being
    // zeroed.
    const int32_t capacity = *count;
    *count = 0;
    if (capacity <= 0) return CONN_ERR_PARAM;

    NamedMutexGuard enumerating(openMutex);
    if (!enumerating.Owns()) {
        if (CLog* log = GetLog()) log->warn(L"EnumDevices: %s", enumerating.WhyNot());
        return CONN_ERR_ENUM;
    }
    DWORD numDevs = 0;
    if (FT_CreateDeviceInfoList(&numDevs) != FT_OK) return CONN_ERR_ENUM;
    if (CLog* log = GetLog()) log->always(L"Number of devices is  %d", numDevs);
    if (numDevs == 0) return CONN_OK;

    const std::unique_ptr<FT_DEVICE_LIST_INFO_NODE[]> nodes(new (std::nothrow) FT_DEVICE_LIST_INFO_NODE[numDevs]());
    if (!nodes) return CONN_ERR_ENUM;  // the list could not be read; the guard releases the mutex
    DWORD listed = numDevs;
    const FT_STATUS status = FT_GetDeviceInfoList(nodes.get(), &listed);
    // The nodes are now a local copy, so logging holds up no other open.
    enumerating.Release();
    if (status != FT_OK) return CONN_OK;

    for (DWORD i = 0; i < std::min(listed, numDevs); ++i) {
        const FT_DEVICE_LIST_INFO_NODE& node = nodes[i];
        if (CLog* log = GetLog())
            log->always(L" SerialNumber = %s", AnsiFieldToWide(node.SerialNumber, sizeof node.SerialNumber).c_str());
        // With capacity 2 and three matches, the third is logged but not returned, and the result
        // is still CONN_OK.
        if (node.Type == FT_DEVICE_232H && node.SerialNumber[0] != '\0' && *count < capacity) {
            FpdDeviceEntry& entry = entries[(*count)++];
            entry.nKind = FPD_DEVICE_KIND_USB_FIFO;
            std::memcpy(entry.szSerialNumber, node.SerialNumber, sizeof entry.szSerialNumber);
        }
    }
    return CONN_OK;
}
