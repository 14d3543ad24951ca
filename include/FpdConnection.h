#pragma once
// Everything the kit's core needs to use the module.

#include "FpdAbi.h"
#include "FpdConnParam.h"
#include "FpdConnStats.h"
#include "FpdConnStatus.h"
#include "FpdDeviceEntry.h"
#include "IFpdConnection.h"
#include "IFpdPacketHandler.h"

extern "C" {
// Returns a new, closed connection, or null when it cannot be allocated.
FPD_API IFpdConnection* FPD_CALL CreateFpdConnectionObj();
// Closes and frees a connection of CreateFpdConnectionObj; null is ignored.
FPD_API void FPD_CALL DestroyFpdConnectionObj(IFpdConnection* connection);
// Copies the connection's counters into *stats: the first min(size, sizeof(FpdConnStats)) bytes,
// and that count into stats->nSize. CONN_ERR_PARAM when connection or stats is null or size is
// less than 8 (nSize and nPadding); CONN_OK otherwise. Any thread, at any time the object lives.
FPD_API int FPD_CALL GetFpdConnectionStats(IFpdConnection* connection, FpdConnStats* stats, uint32_t size);
}
