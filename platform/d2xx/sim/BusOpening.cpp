// The bus's D2XX calls that list, open and close devices, and the library's version.
#include <algorithm>

#include "DeviceRecord.h"
#include "SimBusImpl.h"

namespace d2xx::sim {

namespace {
constexpr DWORD kLibraryVersion = 0x00030215;

// The flags decide what arg is: a string compared whole, or, in the default case, a number carried
// in the pointer itself and never followed. OpenEx rejects a null arg and unknown flags first, so
// there the default case means a location.
bool Matches(const DeviceDesc& desc, const void* arg, DWORD flags) {
    switch (flags) {
        case FT_OPEN_BY_SERIAL_NUMBER:
            return desc.serialNumber == static_cast<const char*>(arg);
        case FT_OPEN_BY_DESCRIPTION:
            return desc.description == static_cast<const char*>(arg);
        default:
            return desc.locId == reinterpret_cast<uintptr_t>(arg);
    }
}

// Runs before OpenEx has checked anything, since the text is built as an argument of Run; it
// therefore has to cope with a null arg and unknown flags itself.
ArgText OpenArgs(const void* arg, DWORD flags) {
    ArgText args;
    if (!arg) {
        args.Word("null");
    } else if (flags == FT_OPEN_BY_SERIAL_NUMBER || flags == FT_OPEN_BY_DESCRIPTION) {
        args.Quoted(static_cast<const char*>(arg));
    } else {
        // A location, or an argument of unknown meaning that must not be followed.
        args.Hex(reinterpret_cast<uintptr_t>(arg), 1);
    }
    args.Dec(flags);
    return args;
}
}  // namespace

// Takes a snapshot under the mutex that GetDeviceInfoList later hands out. A device that changes
// afterwards shows up differently only once this is called again.
FT_STATUS BusImpl::CreateDeviceInfoList(DWORD* numDevs) {
    return Run(Fn::CreateDeviceInfoList, ArgText(), [&](const Fault&) -> FT_STATUS {
        if (!numDevs) return FT_INVALID_PARAMETER;
        std::lock_guard<std::mutex> lock(mutex);
        listed.clear();
        for (const Device& device : devices) {
            // A device whose Listing has no value is skipped: of three devices with one such, two
            // are recorded and the count is 2.
            if (const std::optional<FT_HANDLE> open = device->Listing()) {
                listed.push_back(ListRecord(device->desc, *open));
            }
        }
        *numDevs = static_cast<DWORD>(listed.size());
        return FT_OK;
    });
}

// Copies the last snapshot without looking at the devices again. numDevs is only written, not read
// as a capacity, so dest must have room for the count that CreateDeviceInfoList reported.
FT_STATUS BusImpl::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* dest, DWORD* numDevs) {
    return Run(Fn::GetDeviceInfoList, ArgText(), [&](const Fault&) -> FT_STATUS {
        if (!dest || !numDevs) return FT_INVALID_PARAMETER;
        std::lock_guard<std::mutex> lock(mutex);
        std::copy(listed.begin(), listed.end(), dest);  // an empty list has no data() to copy from
        *numDevs = static_cast<DWORD>(listed.size());
        return FT_OK;
    });
}

FT_STATUS BusImpl::OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) {
    return Run(Fn::OpenEx, OpenArgs(arg, flags), [&](const Fault&) -> FT_STATUS {
        const bool knownFlags = flags == FT_OPEN_BY_SERIAL_NUMBER ||
                                flags == FT_OPEN_BY_DESCRIPTION || flags == FT_OPEN_BY_LOCATION;
        if (!arg || !handle || !knownFlags) return FT_INVALID_PARAMETER;
        std::lock_guard<std::mutex> lock(mutex);
        // Taken before the search because the device is opened under this value; it reaches
        // Register only if a device accepts it.
        const FT_HANDLE opened = handles.NewValue();
        for (const Device& device : devices) {
            if (!Matches(device->desc, arg, flags)) continue;
            switch (device->Open(opened)) {
                // This continues the for loop, not the switch, so an absent device does not hide a
                // later match. A busy one ends the search: with two devices of the same
                // description, the first one busy, the open fails without trying the second.
                case DeviceState::OpenResult::Absent: continue;
                case DeviceState::OpenResult::Busy: return FT_DEVICE_NOT_OPENED;
                case DeviceState::OpenResult::Opened:
                    handles.Register(opened, device);
                    *handle = opened;
                    return FT_OK;
            }
        }
        return FT_DEVICE_NOT_FOUND;
    });
}

FT_STATUS BusImpl::Close(FT_HANDLE handle) {
    const HandleTable::Lookup target = handles.Find(handle);
    // The label comes from a lookup made before Release, while the handle can still be found in
    // the table.
    return Run(Fn::Close, ArgText(handle, target.label), [&](const Fault&) -> FT_STATUS {
        // The result depends on what Release returns now rather than on target.device, which
        // another thread's Close may have outdated since the lookup.
        const Device device = handles.Release(handle);
        if (!device) return FT_INVALID_HANDLE;
        device->Close(handle);
        return FT_OK;
    });
}

FT_STATUS BusImpl::GetLibraryVersion(DWORD* version) {
    return Run(Fn::GetLibraryVersion, ArgText(), [&](const Fault&) -> FT_STATUS {
        if (!version) return FT_INVALID_PARAMETER;
        *version = kLibraryVersion;
        return FT_OK;
    });
}

}  // namespace d2xx::sim
