#pragma once
// One record of the caller's array that EnumDevices fills. The layout is shared with the kit's core
// and fixed; the module writes nKind and szSerialNumber only.

#include <stddef.h>
#include <stdint.h>

constexpr int32_t FPD_DEVICE_KIND_USB_FIFO = 2;

struct FpdDeviceEntry {
    int32_t nKind;
    uint8_t reserved1[8];
    char szSerialNumber[16];  // ANSI text, zero-terminated within the field
    uint8_t reserved2[1020];
};

static_assert(sizeof(FpdDeviceEntry) == 1048, "FpdDeviceEntry: 1048 bytes a record");
static_assert(offsetof(FpdDeviceEntry, nKind) == 0, "FpdDeviceEntry: nKind at 0");
static_assert(offsetof(FpdDeviceEntry, szSerialNumber) == 12, "FpdDeviceEntry: szSerialNumber at 12");
static_assert(offsetof(FpdDeviceEntry, reserved2) == 28, "FpdDeviceEntry: reserved2 at 28");
