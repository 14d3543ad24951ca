// windows.h, then the simulated bus's header (and through it d2xx/D2xx.h) and the boundary.
#include <windows.h>

#include "FpdConnection.h"
#include "d2xx/sim/SimBus.h"
#include "Uses.h"
