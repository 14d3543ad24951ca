// The kit's view of the counters: a versioned record that grows at its end, filled as far as the
// caller knows it.

#include "ConnStats.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ConnUSBfifo.h"

FpdConnStats CConnStats::Snapshot() const
{
    FpdConnStats stats{};
    stats.nSize = sizeof stats;
    stats.nDeliveredPackets = deliveredPackets.Get();
    stats.nDeliveredBytes = deliveredBytes.Get();
    stats.nDroppedBytes = droppedBytes.Get();
    stats.nOversizedPackets = oversizedPackets.Get();
    stats.nHandlerExceptions = handlerExceptions.load(std::memory_order_relaxed);
    stats.nZeroLengthPackets = zeroLengthPackets.Get();
    stats.nDiscardedBytes = discardedBytes.Get();
    return stats;
}

extern "C" int GetFpdConnectionStats(IFpdConnection* connection, FpdConnStats* stats, uint32_t size)
{
    constexpr uint32_t kHeaderSize = offsetof(FpdConnStats, nDeliveredPackets);
    if (connection == nullptr || stats == nullptr || size < kHeaderSize) return CONN_ERR_PARAM;
    FpdConnStats snapshot = static_cast<CConnUSBfifo*>(connection)->Stats();
    snapshot.nSize = std::min<uint32_t>(size, sizeof snapshot);
    // A caller built against an older, shorter record gets that much and no byte beyond it.
    std::memcpy(stats, &snapshot, snapshot.nSize);
    return CONN_OK;
}
