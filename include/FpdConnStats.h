#pragma once
// What a connection did on its packet handler's behalf, for the kit to read with
// GetFpdConnectionStats (FpdConnection.h). The record grows only at its end: a caller states the
// size it knows, the module fills as much of it as both know and says how much that was.

#include <stdint.h>

struct FpdConnStats {
    // In: ignored. Out: the bytes the module filled, this field included.
    uint32_t nSize;
    // Keeps the counters 8-byte aligned under every compiler of the kit's and the module's.
    uint32_t nPadding;
    // Since the connection object was created; each counts up only, until it wraps.
    uint64_t nDeliveredPackets;   // OnPacketReceived calls
    uint64_t nDeliveredBytes;     // their lengths, added up
    uint64_t nDroppedBytes;       // dropped one at a time where no packet began, for any reason below
    uint64_t nOversizedPackets;   // claims of a packet longer than FPD_MAX_PACKET_LENGTH
    uint64_t nHandlerExceptions;  // exceptions out of any of the handler's operations
    uint64_t nZeroLengthPackets;  // answers of a complete packet of length 0 (the first at a place delivered)
    uint64_t nDiscardedBytes;     // unread bytes thrown away by Clear or when the link was lost
};
