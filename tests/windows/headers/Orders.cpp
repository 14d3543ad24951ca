// d2xx/D2xx.h beside windows.h and the vendor's ftd2xx.h in the order the command line names:
// FIRST, SECOND and THIRD are each 0 (nothing), 1 (windows.h), 2 (d2xx/D2xx.h) or 3 (the vendor's
// header, by VENDOR: <ftd2xx.h> from the include path, or "vendor/ftd2xx.h" beside this file).
// HAS_WINDOWS and HAS_VENDOR say whether the sequence includes them.

#define FPD_CAT(a, b) a##b
#define FPD_HEADER(n) FPD_CAT(FPD_HEADER_, n)
#define FPD_HEADER_0 "Nothing.h"
#define FPD_HEADER_1 <windows.h>
#define FPD_HEADER_2 "d2xx/D2xx.h"
#define FPD_HEADER_3 VENDOR

#include FPD_HEADER(FIRST)
#include FPD_HEADER(SECOND)
#include FPD_HEADER(THIRD)

#if !HAS_WINDOWS && (defined(_WINDOWS_) || defined(min) || defined(max))
#error "d2xx/D2xx.h pulled in windows.h"
#endif
#if !HAS_VENDOR && defined(FTD2XX_H)
#error "d2xx/D2xx.h pulled in the vendor's header"
#endif

// The module's codes, in every order.
static_assert(d2xx::FT_OK == 0 && d2xx::FT_IO_ERROR == 4 && d2xx::FT_DEVICE_232H == 8, "the module's codes");

// The functions, of the vendor's types, whichever header declared them.
FT_STATUS(__stdcall* const write)(FT_HANDLE, void*, DWORD, DWORD*) = &FT_Write;
FT_STATUS(__stdcall* const list)(FT_DEVICE_LIST_INFO_NODE*, DWORD*) = &FT_GetDeviceInfoList;

#if HAS_VENDOR
// The vendor's names stand, with those of the functions the module does not declare.
static_assert(FT_OK == 0 && FT_DEVICE_232H == 8 && FT_OPEN_BY_SERIAL_NUMBER == 1, "the vendor's codes");
inline ULONG FirstFlags(const FT_DEVICE_LIST_INFO_NODE& node) { return node.Flags; }
inline FT_STATUS SlowDown(FT_HANDLE handle) { return FT_SetBaudRate(handle, 9600); }
#else
static_assert(d2xx::FT_OPEN_BY_SERIAL_NUMBER == 1 && d2xx::FT_FLOW_RTS_CTS == 0x0100, "the module's flags");
#endif
