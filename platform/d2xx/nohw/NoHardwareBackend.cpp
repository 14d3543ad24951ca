// The hardware backend of a build without one: it truthfully finds no devices.
#include <atomic>
#include <cstdio>

#include "../Backend.h"

namespace d2xx {

namespace {

// Each method answers with a fixed status, and the one piece of state is the flag that limits the
// message to once per process object. Apart from the device count, no output parameter is written:
// after a refused OpenEx the caller's handle variable still holds whatever it held before.
class NoHardwareBackend final : public Backend {
public:
    FT_STATUS CreateDeviceInfoList(DWORD* numDevs) override {
        // exchange returns the previous value, so of several threads calling at once exactly one
        // sees false and prints. Relaxed order is enough because no other data is published
        // through the flag.
        if (!told.exchange(true, std::memory_order_relaxed)) {
            std::fputs("ConnUSBfifo: no hardware backend in this build\n", stderr);
        }
        // Written even though the call fails, so a caller that looks only at the count finds 0. A
        // null pointer is tolerated.
        if (numDevs) *numDevs = 0;
        return FT_OTHER_ERROR;
    }
    // The node array is left untouched; the count of 0 tells the caller that none of it is filled
    // in.
    FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE*, DWORD* numDevs) override {
        if (numDevs) *numDevs = 0;
        return FT_DEVICE_NOT_FOUND;
    }
    FT_STATUS OpenEx(void*, DWORD, FT_HANDLE*) override { return FT_DEVICE_NOT_FOUND; }
    FT_STATUS GetLibraryVersion(DWORD*) override { return FT_DEVICE_NOT_FOUND; }

    // No handle was ever issued, so every handle is invalid.
    FT_STATUS Close(FT_HANDLE) override { return FT_INVALID_HANDLE; }
    FT_STATUS GetDriverVersion(FT_HANDLE, DWORD*) override { return FT_INVALID_HANDLE; }
    FT_STATUS ResetDevice(FT_HANDLE) override { return FT_INVALID_HANDLE; }
    FT_STATUS SetBitMode(FT_HANDLE, UCHAR, UCHAR) override { return FT_INVALID_HANDLE; }
    FT_STATUS SetLatencyTimer(FT_HANDLE, UCHAR) override { return FT_INVALID_HANDLE; }
    FT_STATUS SetUSBParameters(FT_HANDLE, ULONG, ULONG) override { return FT_INVALID_HANDLE; }
    FT_STATUS SetFlowControl(FT_HANDLE, USHORT, UCHAR, UCHAR) override {
        return FT_INVALID_HANDLE;
    }
    FT_STATUS SetEventNotification(FT_HANDLE, DWORD, void*) override { return FT_INVALID_HANDLE; }
    FT_STATUS SetTimeouts(FT_HANDLE, ULONG, ULONG) override { return FT_INVALID_HANDLE; }
    FT_STATUS GetQueueStatus(FT_HANDLE, DWORD*) override { return FT_INVALID_HANDLE; }
    FT_STATUS Read(FT_HANDLE, void*, DWORD, DWORD*) override { return FT_INVALID_HANDLE; }
    FT_STATUS Write(FT_HANDLE, const void*, DWORD, DWORD*) override { return FT_INVALID_HANDLE; }
    FT_STATUS GetDeviceInfo(FT_HANDLE, FT_DEVICE*, DWORD*, char*, char*, void*) override {
        return FT_INVALID_HANDLE;
    }

private:
    std::atomic<bool> told{false};
};

}  // namespace

// The first call creates the backend and later calls return the same object; the language runs a
// local static's initialisation once even when threads race to it.
Backend& HardwareBackend() {
    // Never destroyed, like any backend: calls may come while statics are torn down at exit.
    static Backend* const backend = new NoHardwareBackend;
    return *backend;
}

}  // namespace d2xx
