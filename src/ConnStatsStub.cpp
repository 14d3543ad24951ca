// Stands in for the connection's counters until they land: every call fails, and callers fall
// back on what they count themselves.

#include "FpdConnection.h"

extern "C" FPD_API int FPD_CALL GetFpdConnectionStats(IFpdConnection*, FpdConnStats*, uint32_t)
{
    return CONN_ERR_PARAM;
}
