#pragma once
// What each order check does with both sides: windows.h's types and functions, the D2XX
// declarations and the simulated bus together. It does not compile if their types differ.

inline void UseBoth()
{
    DWORD devices = 0;
    LPDWORD count = &devices;
    FT_STATUS(__stdcall * list)(LPDWORD) = &FT_CreateDeviceInfoList;
    d2xx::sim::DeviceDesc desc;
    desc.type = d2xx::FT_DEVICE_232H;  // the module's codes, in namespace d2xx in every order
    desc.locId = GetCurrentProcessId();
    (void)count;
    (void)list;
}
