#pragma once
// What a D2XX backend implements. The FT_* functions forward to the active one: the hardware
// backend unless a program switches to another (the simulated bus) before it opens devices.

#include "D2xx.h"

namespace d2xx {

class Backend {
public:
    virtual ~Backend() = default;

    virtual FT_STATUS CreateDeviceInfoList(DWORD* numDevs) = 0;
    virtual FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* dest, DWORD* numDevs) = 0;
    virtual FT_STATUS OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) = 0;
    virtual FT_STATUS Close(FT_HANDLE handle) = 0;
    virtual FT_STATUS GetLibraryVersion(DWORD* version) = 0;
    virtual FT_STATUS GetDriverVersion(FT_HANDLE handle, DWORD* version) = 0;
    virtual FT_STATUS ResetDevice(FT_HANDLE handle) = 0;
    virtual FT_STATUS SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) = 0;
    virtual FT_STATUS SetLatencyTimer(FT_HANDLE handle, UCHAR ms) = 0;
    virtual FT_STATUS SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize) = 0;
    virtual FT_STATUS SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) = 0;
    virtual FT_STATUS SetEventNotification(FT_HANDLE handle, DWORD mask, void* event) = 0;
    virtual FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) = 0;
    virtual FT_STATUS GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) = 0;
    virtual FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* got) = 0;
    virtual FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD toWrite, DWORD* put) = 0;
    virtual FT_STATUS GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serial,
                                    char* description, void* reserved) = 0;
    // Not every driver has these: FT_NOT_SUPPORTED where a backend does not.
    virtual FT_STATUS EepromRead(FT_HANDLE /*handle*/, void* /*data*/, DWORD /*size*/,
                                 char* /*manufacturer*/, char* /*manufacturerId*/,
                                 char* /*description*/, char* /*serial*/) {
        return FT_NOT_SUPPORTED;
    }
    virtual FT_STATUS SetVIDPID(DWORD /*vid*/, DWORD /*pid*/) { return FT_NOT_SUPPORTED; }
    // ListedEeprom.h's read. By default through OpenEx, EepromRead and Close: a backend whose open
    // disturbs the device reads it otherwise.
    virtual FT_STATUS ReadListedEeprom(const char* serial, FT_EEPROM_232H* eeprom);
};

// The backend the FT_* functions use. Switch before any device is opened; the backend must live
// until the process ends.
Backend& ActiveBackend();
void SetActiveBackend(Backend& backend);

// The platform's hardware backend (the vendor's driver, or libftdi).
Backend& HardwareBackend();

}  // namespace d2xx
