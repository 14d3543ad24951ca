// The D2XX functions: each forwards to the active backend.
#include <atomic>

#include "Backend.h"

namespace d2xx {

namespace {
// Null until a program switches: the hardware backend. Release/acquire make the switched-to
// backend's construction visible to every thread that calls through it.
std::atomic<Backend*> active{nullptr};
}  // namespace

// Looks the backend up afresh on each call, so a switch takes effect from the next D2XX call. If a
// program switches before its first call, the hardware backend is not constructed from here.
Backend& ActiveBackend() {
    Backend* backend = active.load(std::memory_order_acquire);
    return backend ? *backend : HardwareBackend();
}

// Stores the address without taking ownership, so the backend must outlive every call that may
// still reach it. Calls already running on the previous backend are not waited for.
void SetActiveBackend(Backend& backend) { active.store(&backend, std::memory_order_release); }

}  // namespace d2xx

using d2xx::ActiveBackend;

extern "C" {

// These C functions keep no state and take no lock: arguments and status pass straight through, so
// checking pointers and guarding shared data are up to the backend.
FT_STATUS FT_API FT_CreateDeviceInfoList(DWORD* numDevs) {
    return ActiveBackend().CreateDeviceInfoList(numDevs);
}

FT_STATUS FT_API FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* dest, DWORD* numDevs) {
    return ActiveBackend().GetDeviceInfoList(dest, numDevs);
}

// The handle carries no record of the backend that issued it. Later calls pass it to whichever
// backend is active then, so switch before opening devices, not between open and close.
FT_STATUS FT_API FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) {
    return ActiveBackend().OpenEx(arg, flags, handle);
}

FT_STATUS FT_API FT_Close(FT_HANDLE handle) { return ActiveBackend().Close(handle); }

FT_STATUS FT_API FT_GetLibraryVersion(DWORD* version) {
    return ActiveBackend().GetLibraryVersion(version);
}

FT_STATUS FT_API FT_GetDriverVersion(FT_HANDLE handle, DWORD* version) {
    return ActiveBackend().GetDriverVersion(handle, version);
}

FT_STATUS FT_API FT_ResetDevice(FT_HANDLE handle) { return ActiveBackend().ResetDevice(handle); }

FT_STATUS FT_API FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) {
    return ActiveBackend().SetBitMode(handle, mask, mode);
}

FT_STATUS FT_API FT_SetLatencyTimer(FT_HANDLE handle, UCHAR ms) {
    return ActiveBackend().SetLatencyTimer(handle, ms);
}

FT_STATUS FT_API FT_SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize) {
    return ActiveBackend().SetUSBParameters(handle, inSize, outSize);
}

FT_STATUS FT_API FT_SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) {
    return ActiveBackend().SetFlowControl(handle, mode, xon, xoff);
}

FT_STATUS FT_API FT_SetEventNotification(FT_HANDLE handle, DWORD mask, void* event) {
    return ActiveBackend().SetEventNotification(handle, mask, event);
}

FT_STATUS FT_API FT_SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) {
    return ActiveBackend().SetTimeouts(handle, readMs, writeMs);
}

FT_STATUS FT_API FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) {
    return ActiveBackend().GetQueueStatus(handle, rxBytes);
}

FT_STATUS FT_API FT_Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* got) {
    return ActiveBackend().Read(handle, buffer, toRead, got);
}

// Backend's Write takes a const buffer, so the pointer converts implicitly here.
FT_STATUS FT_API FT_Write(FT_HANDLE handle, void* buffer, DWORD toWrite, DWORD* put) {
    return ActiveBackend().Write(handle, buffer, toWrite, put);
}

FT_STATUS FT_API FT_GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serial,
                                  char* description, void* reserved) {
    return ActiveBackend().GetDeviceInfo(handle, type, id, serial, description, reserved);
}

// Ftd2xxBackend does not override EepromRead, so with it active the call ends in the
// implementation it inherits from Backend.
FT_STATUS FT_API FT_EEPROM_Read(FT_HANDLE handle, void* eepromData, DWORD eepromDataSize,
                                char* manufacturer, char* manufacturerId, char* description,
                                char* serialNumber) {
    return ActiveBackend().EepromRead(handle, eepromData, eepromDataSize, manufacturer,
                                      manufacturerId, description, serialNumber);
}

// Ftd2xxBackend leaves this one to its base class too.
FT_STATUS FT_API FT_SetVIDPID(DWORD vid, DWORD pid) { return ActiveBackend().SetVIDPID(vid, pid); }

}  // extern "C"
