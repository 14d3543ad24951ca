// The simulated bus's header (and through it d2xx/D2xx.h) and the boundary, then windows.h.
#include "FpdConnection.h"
#include "d2xx/sim/SimBus.h"

#include <windows.h>

#include "Uses.h"
