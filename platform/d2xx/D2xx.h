#pragma once
// The project's own declarations of the D2XX functions the module uses. They are plain C functions
// (standard-call on 32-bit Windows) that forward to the process's active backend.
//
// A Windows program may also see the vendor's ftd2xx.h, before or after this header, by angle or
// quoted include, with or without windows.h first. Neither the status codes, device types and
// flags (the vendor's are unnamed enumerations and macros) nor the records (its typedef'd structs)
// can be declared twice, so a program gets them here in namespace d2xx (d2xx::FT_OK, ...), whatever
// the order; at global scope it gets only what C++ lets both headers declare: Windows' types, the
// handle and status types and the functions, of the vendor's types exactly. After the vendor's
// header this one declares no function either. It never includes windows.h or the vendor's header.
//
// The project's own code never sees the vendor's header: built with FPD_D2XX_WITHOUT_VENDOR_HEADER
// (every target of this tree is), it has the whole set at global scope.

#if defined(_WIN32)
// Windows' own types, declared exactly as windows.h declares them (a typedef may be repeated), so
// that a program includes windows.h before or after this header. The vendor's declarations use
// the same ones.
typedef unsigned long DWORD;
typedef unsigned long ULONG;
typedef unsigned short USHORT;
typedef unsigned char UCHAR;
typedef void* PVOID;
typedef PVOID FT_HANDLE;
typedef ULONG FT_STATUS;
typedef ULONG FT_DEVICE;
#define FT_API __stdcall
#if defined(FPD_D2XX_WITHOUT_VENDOR_HEADER)
#define FPD_D2XX_GLOBAL_NAMES 1
#define FPD_D2XX_IMPORT
#else
#define FPD_D2XX_GLOBAL_NAMES 0
// As the vendor's header declares them: a second declaration must not differ.
#define FPD_D2XX_IMPORT __declspec(dllimport)
#endif
#else
#include <cstdint>

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using USHORT = uint16_t;
using UCHAR = uint8_t;
using FT_DEVICE = uint32_t;
#define FT_API
#define FPD_D2XX_GLOBAL_NAMES 1
#define FPD_D2XX_IMPORT
#endif

namespace d2xx {
inline namespace codes {

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
    FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
    FT_FAILED_TO_WRITE_DEVICE = 10,
    FT_EEPROM_READ_FAILED = 11,
    FT_EEPROM_WRITE_FAILED = 12,
    FT_EEPROM_ERASE_FAILED = 13,
    FT_EEPROM_NOT_PRESENT = 14,
    FT_EEPROM_NOT_PROGRAMMED = 15,
    FT_INVALID_ARGS = 16,
    FT_NOT_SUPPORTED = 17,
    FT_OTHER_ERROR = 18,
    FT_DEVICE_LIST_NOT_READY = 19,
};

enum : FT_DEVICE {
    FT_DEVICE_BM = 0,
    FT_DEVICE_AM = 1,
    FT_DEVICE_100AX = 2,
    FT_DEVICE_UNKNOWN = 3,
    FT_DEVICE_2232C = 4,
    FT_DEVICE_232R = 5,
    FT_DEVICE_2232H = 6,
    FT_DEVICE_4232H = 7,
    FT_DEVICE_232H = 8,
    FT_DEVICE_X_SERIES = 9,
};

#if !defined(FTD2XX_H)
// After the vendor's header these are its own (macros, most of them), which stand for them.
constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;
constexpr DWORD FT_OPEN_BY_LOCATION = 4;

constexpr UCHAR FT_BITMODE_RESET = 0x00;
constexpr UCHAR FT_BITMODE_SYNC_FIFO = 0x40;

constexpr USHORT FT_FLOW_NONE = 0x0000;
constexpr USHORT FT_FLOW_RTS_CTS = 0x0100;
constexpr USHORT FT_FLOW_DTR_DSR = 0x0200;
constexpr USHORT FT_FLOW_XON_XOFF = 0x0400;

constexpr DWORD FT_EVENT_RXCHAR = 1;
constexpr DWORD FT_EVENT_MODEM_STATUS = 2;
constexpr DWORD FT_EVENT_LINE_STATUS = 4;

constexpr ULONG FT_FLAGS_OPENED = 1;
constexpr ULONG FT_FLAGS_HISPEED = 2;

#endif

}  // namespace codes
}  // namespace d2xx

#if FPD_D2XX_GLOBAL_NAMES
using namespace d2xx::codes;

// By the vendor's names, its struct's included, so that every declaration of FT_GetDeviceInfoList
// has the one type.
typedef struct _ft_device_list_info_node {
    ULONG Flags;
    ULONG Type;
    ULONG ID;
    DWORD LocId;
    char SerialNumber[16];
    char Description[64];
    FT_HANDLE ftHandle;
} FT_DEVICE_LIST_INFO_NODE;

// FT_EEPROM_Read's record: a header, then the fields of the chip the caller names in deviceType.
struct FT_EEPROM_HEADER {
    FT_DEVICE deviceType;
    USHORT VendorId;
    USHORT ProductId;
    UCHAR SerNumEnable;
    USHORT MaxPower;  // mA
    UCHAR SelfPowered;
    UCHAR RemoteWakeup;
    UCHAR PullDownEnable;
};

struct FT_EEPROM_232H {
    FT_EEPROM_HEADER common;
    UCHAR ACSlowSlew;
    UCHAR ACSchmittInput;
    UCHAR ACDriveCurrent;
    UCHAR ADSlowSlew;
    UCHAR ADSchmittInput;
    UCHAR ADDriveCurrent;
    UCHAR Cbus0, Cbus1, Cbus2, Cbus3, Cbus4, Cbus5, Cbus6, Cbus7, Cbus8, Cbus9;
    UCHAR FT1248Cpol;
    UCHAR FT1248Lsb;
    UCHAR FT1248FlowControl;
    UCHAR IsFifo;  // 245 FIFO, which synchronous FIFO mode needs
    UCHAR IsFifoTar;
    UCHAR IsFastSer;
    UCHAR IsFT1248;
    UCHAR PowerSaveEnable;
    UCHAR DriverType;
};

extern "C" {
// Linux and macOS only: lists and opens devices with this vendor and product id too.
FT_STATUS FT_API FT_SetVIDPID(DWORD vid, DWORD pid);
}
#elif !defined(FTD2XX_H)
// The vendor's device-list record, declared as its header declares it; complete once that is seen.
typedef struct _ft_device_list_info_node FT_DEVICE_LIST_INFO_NODE;
#endif

#if !defined(FTD2XX_H)
// Of the vendor's types exactly: FT_Write's buffer, too, is not const there.
extern "C" {
FPD_D2XX_IMPORT FT_STATUS FT_API FT_CreateDeviceInfoList(DWORD* numDevs);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* dest, DWORD* numDevs);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_Close(FT_HANDLE handle);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_GetLibraryVersion(DWORD* version);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_GetDriverVersion(FT_HANDLE handle, DWORD* version);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_ResetDevice(FT_HANDLE handle);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_SetLatencyTimer(FT_HANDLE handle, UCHAR ms);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_SetEventNotification(FT_HANDLE handle, DWORD mask, void* event);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* got);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_Write(FT_HANDLE handle, void* buffer, DWORD toWrite, DWORD* put);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serial,
                                                  char* description, void* reserved);
FPD_D2XX_IMPORT FT_STATUS FT_API FT_EEPROM_Read(FT_HANDLE handle, void* eepromData, DWORD eepromDataSize,
                                                char* manufacturer, char* manufacturerId, char* description,
                                                char* serialNumber);
}

#endif  // !FTD2XX_H
