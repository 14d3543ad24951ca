#pragma once
// The hardware backend on Windows: the vendor's D2XX driver library, loaded at run time, so that
// the module builds and loads on machines without it. Without the library (or with one that lacks
// a function the module uses) it lists no devices, and the device list fails.

#include <atomic>
#include <memory>
#include <string>

#include "../Backend.h"

namespace d2xx {

class Ftd2xxBackend final : public Backend {
public:
    // The library the hardware backend loads.
    static constexpr const char* kLibrary = "ftd2xx.dll";

    // Loads `library` from the program's folder or the system folders, and resolves its functions.
    explicit Ftd2xxBackend(const char* library);
    ~Ftd2xxBackend() override;
    Ftd2xxBackend(const Ftd2xxBackend&) = delete;
    Ftd2xxBackend& operator=(const Ftd2xxBackend&) = delete;

    bool IsLoaded() const;
    // Why it is not loaded, naming the library; empty when it is.
    const std::string& Problem() const;

    FT_STATUS CreateDeviceInfoList(DWORD* numDevs) override;
    FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* dest, DWORD* numDevs) override;
    FT_STATUS OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) override;
    FT_STATUS Close(FT_HANDLE handle) override;
    FT_STATUS GetLibraryVersion(DWORD* version) override;
    FT_STATUS GetDriverVersion(FT_HANDLE handle, DWORD* version) override;
    FT_STATUS ResetDevice(FT_HANDLE handle) override;
    FT_STATUS SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) override;
    FT_STATUS SetLatencyTimer(FT_HANDLE handle, UCHAR ms) override;
    FT_STATUS SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize) override;
    FT_STATUS SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) override;
    FT_STATUS SetEventNotification(FT_HANDLE handle, DWORD mask, void* event) override;
    FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) override;
    FT_STATUS GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override;
    FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* got) override;
    FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD toWrite, DWORD* put) override;
    FT_STATUS GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serial,
                            char* description, void* reserved) override;

private:
    struct Library;
    std::string problem;  // before `library`, which fills it while it loads
    const std::unique_ptr<const Library> library;  // null when not loaded
    std::atomic<bool> told{false};
};

}  // namespace d2xx
