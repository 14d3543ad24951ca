// The simulated bus's header first, then windows.h and the vendor's ftd2xx.h, as a kit may order
// them when the vendor's header is on its include path.
#include "d2xx/sim/SimBus.h"

#include <windows.h>

#include <ftd2xx.h>

#include "Uses.h"

// The vendor's declarations stand, those of the functions the module does not declare too.
inline FT_STATUS SlowDown(FT_HANDLE handle) { return FT_SetBaudRate(handle, 9600); }
