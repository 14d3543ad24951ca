#pragma once
// Everything the kit's core needs to use the module.

#include "FpdAbi.h"
#include "FpdConnParam.h"
#include "FpdConnStatus.h"
#include "FpdDeviceEntry.h"
#include "IFpdConnection.h"
#include "IFpdPacketHandler.h"

extern "C" {
// Returns a new, closed connection, or null when it cannot be allocated.
FPD_API IFpdConnection* FPD_CALL CreateFpdConnectionObj();
// Closes and frees a connection of CreateFpdConnectionObj; null is ignored.
FPD_API void FPD_CALL DestroyFpdConnectionObj(IFpdConnection* connection);
}
