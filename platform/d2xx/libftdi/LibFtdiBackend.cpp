// The hardware backend on Linux: the D2XX functions over libftdi and libusb.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "../Backend.h"
#include "DeviceFacts.h"
#include "Enumeration.h"
#include "OpenHandles.h"
#include "Say.h"

namespace d2xx {

namespace {

using libftdi::FtdiContext;
using libftdi::FtdiDevice;
using libftdi::ListedDevice;

// Says whether a listed device is the one OpenEx was asked for. For a location, `arg` is not
// followed as a pointer but is the number itself: an `arg` of 0x21 matches the record whose LocId
// is 0x21. OpenEx rejects other flags, so the default case means a location.
bool Matches(const FT_DEVICE_LIST_INFO_NODE& record, const void* arg, DWORD flags) {
    switch (flags) {
        case FT_OPEN_BY_SERIAL_NUMBER:
            return std::strcmp(record.SerialNumber, static_cast<const char*>(arg)) == 0;
        case FT_OPEN_BY_DESCRIPTION:
            return std::strcmp(record.Description, static_cast<const char*>(arg)) == 0;
        default: return record.LocId == reinterpret_cast<uintptr_t>(arg);
    }
}

// Calls on an open handle, apart from Close, go through With, which finds the device in `handles`
// and keeps it alive and entered for the call. Listing and opening scan the bus through List
// instead. The two mutexes are separate, so a slow open does not hold up a thread that reads the
// last listing.
class LibFtdiBackend final : public Backend {
public:
    FT_STATUS CreateDeviceInfoList(DWORD* numDevs) override {
        if (!numDevs) return FT_INVALID_PARAMETER;
        // A context per listing: libusb scans the bus afresh, and listings of several threads do
        // not share one.
        const FtdiContext ftdi = libftdi::NewFtdiContext();
        // Declared after the context so that it is destroyed first: libusb devices have to be
        // released before the context they came from.
        std::vector<ListedDevice> found;
        if (!List(ftdi, found)) return FT_OTHER_ERROR;
        // Taken only after the scan, so GetDeviceInfoList does not wait for the bus. A failed scan
        // has returned by now and leaves the former list in place.
        std::lock_guard<std::mutex> lock(listMutex);
        listed.clear();
        for (const ListedDevice& device : found) listed.push_back(device.record);
        *numDevs = static_cast<DWORD>(listed.size());
        return FT_OK;
    }

    // Copies the records of the last successful listing without looking at the bus. `dest` must
    // have room for all of them: the value `numDevs` comes in with is not read as a limit. Before
    // a first listing the count is 0.
    FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* dest, DWORD* numDevs) override {
        if (!dest || !numDevs) return FT_INVALID_PARAMETER;
        std::lock_guard<std::mutex> lock(listMutex);
        std::copy(listed.begin(), listed.end(), dest);
        *numDevs = static_cast<DWORD>(listed.size());
        return FT_OK;
    }

    FT_STATUS OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) override {
        const bool knownFlags = flags == FT_OPEN_BY_SERIAL_NUMBER ||
                                flags == FT_OPEN_BY_DESCRIPTION || flags == FT_OPEN_BY_LOCATION;
        // A null `arg` is refused for all three flags, so location 0 cannot be asked for.
        if (!arg || !handle || !knownFlags) return FT_INVALID_PARAMETER;
        // The device is found through the context it will be opened with: libusb ties a device
        // and its transfers to the context that listed it.
        FtdiContext ftdi = libftdi::NewFtdiContext();
        // Two threads opening the same device must not both get past the "open here" check.
        std::lock_guard<std::mutex> opening(openMutex);
        std::vector<ListedDevice> found;
        if (!List(ftdi, found)) return FT_DEVICE_NOT_FOUND;
        for (ListedDevice& device : found) {
            if (!Matches(device.record, arg, flags)) continue;
            // Set for a live device in the handle table. RecordAt skips dead ones, so a device
            // plugged in again is not stopped here by its old, still unclosed handle.
            if (device.record.ftHandle) {
                libftdi::Say("cannot open %s: this process has it open already",
                             libftdi::Label(device).c_str());
                return FT_DEVICE_NOT_OPENED;
            }
            std::shared_ptr<FtdiDevice> opened;
            // The context and the device are given away here, so the loop must not go on: the
            // first match decides, even when its open fails.
            const FT_STATUS status = FtdiDevice::Open(std::move(ftdi), std::move(device), opened);
            if (status == FT_OK) *handle = handles.Add(std::move(opened));
            return status;
        }
        return FT_DEVICE_NOT_FOUND;
    }

    FT_STATUS Close(FT_HANDLE handle) override {
        // Out of the table first, so new calls no longer find the handle, and of two closing
        // threads only one gets the device; the other is told the handle is invalid. Calls already
        // running hold their own reference.
        const std::shared_ptr<FtdiDevice> device = handles.Remove(handle);
        if (!device) return FT_INVALID_HANDLE;
        device->Close();
        return FT_OK;
    }

    FT_STATUS GetLibraryVersion(DWORD* version) override {
        if (!version) return FT_INVALID_PARAMETER;
        const ftdi_version_info libftdi = ftdi_get_library_version();
        *version = libftdi::VersionCode(libftdi.major, libftdi.minor, libftdi.micro);
        return FT_OK;
    }

    // The driver under libftdi is libusb.
    FT_STATUS GetDriverVersion(FT_HANDLE handle, DWORD* version) override {
        // The handle is checked before `version`, so a bad handle with a null pointer gives
        // FT_INVALID_HANDLE. The version does not depend on the device, yet one that is no longer
        // live answers FT_IO_ERROR.
        return With(handle, [&](FtdiDevice& device) -> FT_STATUS {
            if (!version) return FT_INVALID_PARAMETER;
            if (!device.IsLive()) return FT_IO_ERROR;
            const libusb_version* libusb = libusb_get_version();
            *version = libftdi::VersionCode(libusb->major, libusb->minor, libusb->micro);
            return FT_OK;
        });
    }

    FT_STATUS ResetDevice(FT_HANDLE handle) override {
        return With(handle, [&](FtdiDevice& device) -> FT_STATUS { return device.Reset(); });
    }

    FT_STATUS SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) override {
        return With(handle,
                    [&](FtdiDevice& device) -> FT_STATUS { return device.SetBitMode(mask, mode); });
    }

    FT_STATUS SetLatencyTimer(FT_HANDLE handle, UCHAR ms) override {
        return With(handle,
                    [&](FtdiDevice& device) -> FT_STATUS { return device.SetLatencyTimer(ms); });
    }

    FT_STATUS SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize) override {
        return With(handle, [&](FtdiDevice& device) -> FT_STATUS {
            return device.SetUsbParameters(inSize, outSize);
        });
    }

    FT_STATUS SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) override {
        return With(handle, [&](FtdiDevice& device) -> FT_STATUS {
            return device.SetFlowControl(mode, xon, xoff);
        });
    }

    FT_STATUS SetEventNotification(FT_HANDLE handle, DWORD mask, void* event) override {
        return With(handle, [&](FtdiDevice& device) -> FT_STATUS {
            return device.SetEventNotification(mask, event);
        });
    }

    FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) override {
        return With(handle, [&](FtdiDevice& device) -> FT_STATUS {
            return device.SetTimeouts(readMs, writeMs);
        });
    }

    FT_STATUS GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override {
        return With(handle, [&](FtdiDevice& device) -> FT_STATUS {
            return rxBytes ? device.QueueStatus(rxBytes) : FT_INVALID_PARAMETER;
        });
    }

    FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* got) override {
        return With(handle, [&](FtdiDevice& device) -> FT_STATUS {
            // A null buffer passes when no bytes are asked for; `got` is needed even then.
            if (!got || (!buffer && toRead > 0)) return FT_INVALID_PARAMETER;
            return device.Read(static_cast<uint8_t*>(buffer), toRead, got);
        });
    }

    FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD toWrite, DWORD* put) override {
        return With(handle, [&](FtdiDevice& device) -> FT_STATUS {
            if (!put || (!buffer && toWrite > 0)) return FT_INVALID_PARAMETER;
            return device.Write(static_cast<const uint8_t*>(buffer), toWrite, put);
        });
    }

    FT_STATUS GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serial,
                            char* description, void* /*reserved*/) override {
        return With(handle, [&](FtdiDevice& device) -> FT_STATUS {
            return device.Info(type, id, serial, description);
        });
    }

    FT_STATUS EepromRead(FT_HANDLE handle, void* data, DWORD size, char* manufacturer,
                         char* manufacturerId, char* description, char* serial) override {
        return With(handle, [&](FtdiDevice& device) -> FT_STATUS {
            return device.EepromRead(data, size, manufacturer, manufacturerId, description,
                                     serial);
        });
    }

    // Reads the EEPROM of a device found by serial number, open here or not. The first match
    // decides: another chip type is FT_INVALID_PARAMETER, not a reason to look further. When an
    // unopened chip cannot be read, only deviceType in the caller's struct has changed.
    FT_STATUS ReadListedEeprom(const char* serial, FT_EEPROM_232H* eeprom) override {
        if (!serial || !eeprom) return FT_INVALID_PARAMETER;
        FtdiContext ftdi = libftdi::NewFtdiContext();
        std::vector<ListedDevice> found;
        if (!List(ftdi, found)) return FT_DEVICE_NOT_FOUND;
        for (const ListedDevice& device : found) {
            if (std::strcmp(device.record.SerialNumber, serial) != 0) continue;
            if (device.record.Type != FT_DEVICE_232H) return FT_INVALID_PARAMETER;
            eeprom->common.deviceType = FT_DEVICE_232H;
            // Open here: its handle read it at the open.
            if (device.record.ftHandle) {
                // Goes through With like a call from outside, so a handle closed since the listing
                // gives FT_INVALID_HANDLE.
                return EepromRead(device.record.ftHandle, eeprom, sizeof *eeprom, nullptr,
                                  nullptr, nullptr, nullptr);
            }
            const libftdi::ChipEeprom read =
                libftdi::ReadUnopenedChipEeprom(*ftdi, device.device.get());
            if (read.status == FT_OK) *eeprom = read.fields;
            return read.status;
        }
        return FT_DEVICE_NOT_FOUND;
    }

    FT_STATUS SetVIDPID(DWORD vid, DWORD pid) override {
        // Both must fit 16 bits to share one word: 0x1234 and 0x5678 are stored as 0x12345678, and
        // a larger product would spill into the vendor's half. Listings read the word when they
        // start, so a new pair counts from the next one on.
        if (vid > 0xFFFF || pid > 0xFFFF) return FT_INVALID_PARAMETER;
        customIds.store(vid << 16 | pid);
        return FT_OK;
    }

private:
    // False, having said why, when the bus cannot be listed.
    bool List(const FtdiContext& ftdi, std::vector<ListedDevice>& found) const {
        if (!ftdi) {
            libftdi::Say("libusb cannot start, so no device can be listed");
            return false;
        }
        // RecordAt answers with a copy made under the table's lock, so the record stays usable if
        // the handle is closed during the listing.
        const auto openHere = [this](libftdi::UsbAddress address) {
            return handles.RecordAt(address);
        };
        if (libftdi::ListDevices(*ftdi, openHere, customIds.load(), found)) return true;
        libftdi::Say("libusb cannot list the USB devices: %s", ftdi_get_error_string(ftdi.get()));
        return false;
    }

    template <class Call>
    FT_STATUS With(FT_HANDLE handle, Call&& call) {
        // The shared pointer keeps the device alive even if another thread closes the handle
        // during the call. `call` returns its status here, not past this function, so a successful
        // Enter is matched by a Leave.
        const std::shared_ptr<FtdiDevice> device = handles.Find(handle);
        if (!device || !device->Enter()) return FT_INVALID_HANDLE;  // closed, or being closed
        const FT_STATUS status = call(*device);
        device->Leave();
        return status;
    }

    libftdi::OpenHandles handles;
    // FT_SetVIDPID's pair, vendor << 16 | product, listed besides libftdi's own; 0 for none. D2XX
    // keeps one such pair.
    std::atomic<DWORD> customIds{0};
    std::mutex openMutex;
    std::mutex listMutex;                          // guards `listed`
    std::vector<FT_DEVICE_LIST_INFO_NODE> listed;  // by the last FT_CreateDeviceInfoList
};

}  // namespace

// The first call creates the backend, and C++ makes concurrent first calls wait for that one
// construction, so the whole process shares one handle table and one listing.
Backend& HardwareBackend() {
    // Never destroyed, like any backend: calls may come while statics are torn down at exit.
    static Backend* const backend = new LibFtdiBackend;
    return *backend;
}

}  // namespace d2xx
