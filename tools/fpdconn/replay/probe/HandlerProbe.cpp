/*
 * Forwards each callback to the wrapped handler and measures it on the way. For an offer, Follow
 * first settles where the previous one left the ring, then the inner call is timed and its answer
 * sorted into refused, oversized, incomplete or complete. That answer leaves in toConsume what the
 * module will take, which the next Follow relies on. State changes come on another thread and
 * reach the dispatch thread only through the two flags afterLoss and reconnected.
 */
#include "replay/probe/HandlerProbe.h"

#include <utility>

#include "FpdConnStatus.h"

namespace fpdconn {

HandlerProbe::HandlerProbe(IFpdPacketHandler& inner, std::function<void(int32_t)> onState)
    : inner(inner), onState(std::move(onState))
{
}

void HandlerProbe::AddNanos(std::atomic<int64_t>& counter, Clock::duration took)
{
    counter.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(), std::memory_order_relaxed);
}

// Ends one callback's timing and links it to the previous one. If a refused offer is followed 200
// ns later by a complete one that takes 300 ns, the second call adds 500 ns to dispatchNanos but
// only the 200 ns gap to rejectingNanos.
void HandlerProbe::Took(LatencyHistogram& histogram, std::atomic<int64_t>& longest, Clock::time_point begun,
                        bool rejected, bool endsPass)
{
    const Clock::time_point ended = Clock::now();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(ended - begun);
    histogram.Record(nanos);
    AddNanos(busyNanos, nanos);
    // The module's work since the previous callback is that callback's cost.
    if (lastEnd != Clock::time_point{} && !lastEndedPass && begun - lastEnd < kSamePass) {
        AddNanos(dispatchNanos, begun - lastEnd);
        if (lastRejected) AddNanos(rejectingNanos, begun - lastEnd);
    }
    AddNanos(dispatchNanos, nanos);
    if (rejected) AddNanos(rejectingNanos, nanos);
    // These three describe the previous callback to the next call, so they may change only after
    // the gap above has been charged.
    lastEnd = ended;
    lastRejected = rejected;
    lastEndedPass = endsPass;
    // Only this thread raises it; TakeLongest only lowers it to 0.
    if (nanos.count() > longest.load(std::memory_order_relaxed)) longest.store(nanos.count(), std::memory_order_relaxed);
}

// Advances position to this offer. With the last offer at ring offset 16777200 and 32 bytes
// consumed, an offer at offset 16 gives a difference of -16777216, which the mask turns into 0: a
// plain wrap, nothing skipped. The first offer has no predecessor and leaves position at 0.
void HandlerProbe::Follow(const uint8_t* data)
{
    if (lastOffer != nullptr) {
        // Positions wrap at the ring's size, a power of two.
        const uint64_t skipped =
            (reinterpret_cast<uintptr_t>(data) - reinterpret_cast<uintptr_t>(lastOffer) - toConsume) & (kRingBytes - 1);
        if (skipped != 0) Count(discarded, skipped);
        position += toConsume + skipped;
    }
    lastOffer = data;
    // An incomplete offer consumes nothing, so this 0 stands unless ParsePacket finds a complete
    // packet or a byte to drop.
    toConsume = 0;
}

void HandlerProbe::Rejected(Clock::time_point begun)
{
    Took(parseRejected, longestParseNanos, begun, true);
    Count(dropped, 1);
    if (afterLoss.load(std::memory_order_acquire)) Count(droppedAfterLoss, 1);
    toConsume = 1;
    dropping = true;
}

bool HandlerProbe::ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength)
{
    Follow(data);
    const Clock::time_point begun = Clock::now();
    bool found = false;
    try {
        found = inner.ParsePacket(data, available, isComplete, packetLength);
    } catch (...) {
        // The module answers a throw as no packet here: so does the count.
        Rejected(begun);
        throw;
    }
    // Complete or not, a claim over the limit is answered by the module as no packet: it drops one
    // byte and looks for a packet from the next one.
    const bool oversizedClaim = found && *packetLength > FPD_MAX_PACKET_LENGTH;
    // Set on each answer, so a refused, complete or oversized one puts it back to 0.
    waiting.store(found && !oversizedClaim && !*isComplete ? available : 0, std::memory_order_relaxed);
    if (!found) {
        Rejected(begun);
        return false;
    }
    if (*isComplete)
        Took(parseComplete, longestParseNanos, begun, false);
    else
        Took(parseIncomplete, longestParseNanos, begun, false, true);
    if (oversizedClaim) {
        if (logging) packetLog.push_back({position, *packetLength, Seconds(), false});
        Count(oversized, 1);
        Count(dropped, 1);
        toConsume = 1;
        dropping = true;
        return true;
    }
    // A run of drops counts once, at the first claim within the limit: three refused offers and
    // then a packet make 3 dropped bytes and 1 resync. An incomplete claim already ends the run,
    // so its completion is not counted again.
    if (dropping) Count(resyncs, 1);
    dropping = false;
    if (!*isComplete) {
        Count(incompleteOffers, 1);
        return true;
    }
    if (logging) packetLog.push_back({position, *packetLength, Seconds(), true});
    toConsume = *packetLength;
    // The acquire pairs with the release in OnConnectionStateChanged. A packet completed before
    // the reconnect is reported leaves afterLoss set, so later drops still count as the loss's.
    if (reconnected.load(std::memory_order_acquire)) {
        afterLoss.store(false, std::memory_order_relaxed);
        reconnected.store(false, std::memory_order_relaxed);
    }
    return true;
}

void HandlerProbe::OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved)
{
    const Clock::time_point begun = Clock::now();
    // Counted however the call ends: the module consumes a packet its handler threw on.
    Count(packets, 1);
    Count(bytes, length);
    try {
        inner.OnPacketReceived(packet, length, reserved);
    } catch (...) {
        Took(receiveTimes, longestReceiveNanos, begun, false);
        throw;
    }
    Took(receiveTimes, longestReceiveNanos, begun, false);
}

void HandlerProbe::OnConnectionStateChanged(int32_t state, uint32_t reserved)
{
    if (onState) onState(state);
    if (state == CONN_STATE_LOST) afterLoss.store(true, std::memory_order_release);
    if (state == CONN_STATE_CONNECTED) reconnected.store(true, std::memory_order_release);
    {
        // The lock ends with this block, before the inner handler is called, so a slow handler
        // does not hold up Losses().
        std::lock_guard<std::mutex> guard(lossLock);
        if (state == CONN_STATE_LOST) losses.push_back({Seconds(), -1});
        // Only an open loss is closed: the first connect, with no loss yet, and a repeated
        // CONNECTED change nothing.
        if (state == CONN_STATE_CONNECTED && !losses.empty() && losses.back().back < 0) losses.back().back = Seconds();
    }
    inner.OnConnectionStateChanged(state, reserved);
}

// Each counter is loaded on its own, so a read during the run can fall between two updates, such
// as a packet counted whose bytes are not yet added.
HandlerProbe::Totals HandlerProbe::Read() const
{
    Totals totals;
    totals.packets = packets.load(std::memory_order_relaxed);
    totals.bytes = bytes.load(std::memory_order_relaxed);
    totals.dropped = dropped.load(std::memory_order_relaxed);
    totals.droppedAfterLoss = droppedAfterLoss.load(std::memory_order_relaxed);
    totals.resyncs = resyncs.load(std::memory_order_relaxed);
    totals.incompleteOffers = incompleteOffers.load(std::memory_order_relaxed);
    totals.oversized = oversized.load(std::memory_order_relaxed);
    totals.discarded = discarded.load(std::memory_order_relaxed);
    totals.waiting = waiting.load(std::memory_order_relaxed);
    totals.busy = std::chrono::nanoseconds(busyNanos.load(std::memory_order_relaxed));
    totals.dispatch = std::chrono::nanoseconds(dispatchNanos.load(std::memory_order_relaxed));
    totals.rejecting = std::chrono::nanoseconds(rejectingNanos.load(std::memory_order_relaxed));
    return totals;
}

HandlerProbe::Longest HandlerProbe::TakeLongest()
{
    // Exchange reads and clears in one step, so a longer time stored by the dispatch thread cannot
    // be wiped between the two.
    return {std::chrono::nanoseconds(longestParseNanos.exchange(0, std::memory_order_relaxed)),
            std::chrono::nanoseconds(longestReceiveNanos.exchange(0, std::memory_order_relaxed))};
}

std::vector<HandlerProbe::Loss> HandlerProbe::Losses() const
{
    std::lock_guard<std::mutex> guard(lossLock);
    return losses;
}

}  // namespace fpdconn
