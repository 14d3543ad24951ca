// windows.h and the vendor's ftd2xx.h, then the simulated bus's header.
#include <windows.h>

#include <ftd2xx.h>

#include "d2xx/sim/SimBus.h"
#include "Uses.h"

// The vendor's declarations stand, those of the functions the module does not declare too.
inline FT_STATUS SlowDown(FT_HANDLE handle) { return FT_SetBaudRate(handle, 9600); }
