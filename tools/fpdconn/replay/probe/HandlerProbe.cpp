#include "replay/probe/HandlerProbe.h"

#include <utility>

#include "FpdConnStatus.h"

namespace fpdconn {

HandlerProbe::HandlerProbe(IFpdPacketHandler& inner, std::function<void(int32_t)> onState)
    : inner(inner), onState(std::move(onState))
{
}

void HandlerProbe::Took(LatencyHistogram& histogram, std::atomic<int64_t>& longest, Clock::duration took)
{
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(took);
    histogram.Record(nanos);
    busyNanos.fetch_add(nanos.count(), std::memory_order_relaxed);
    // Only this thread raises it; TakeLongest only lowers it to 0.
    if (nanos.count() > longest.load(std::memory_order_relaxed)) longest.store(nanos.count(), std::memory_order_relaxed);
}

bool HandlerProbe::ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength)
{
    const Clock::time_point begun = Clock::now();
    const bool found = inner.ParsePacket(data, available, isComplete, packetLength);
    Took(parseTimes, longestParseNanos, Clock::now() - begun);
    if (!found) {
        Count(dropped, 1);
        dropping = true;
        return false;
    }
    if (dropping) Count(resyncs, 1);
    dropping = false;
    if (!*isComplete) Count(incompleteOffers, 1);
    return true;
}

void HandlerProbe::OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved)
{
    const Clock::time_point begun = Clock::now();
    inner.OnPacketReceived(packet, length, reserved);
    Took(receiveTimes, longestReceiveNanos, Clock::now() - begun);
    Count(packets, 1);
    Count(bytes, length);
}

void HandlerProbe::OnConnectionStateChanged(int32_t state, uint32_t reserved)
{
    if (onState) onState(state);
    {
        std::lock_guard<std::mutex> guard(lossLock);
        if (state == CONN_STATE_LOST) losses.push_back({Seconds(), -1});
        if (state == CONN_STATE_CONNECTED && !losses.empty() && losses.back().back < 0) losses.back().back = Seconds();
    }
    inner.OnConnectionStateChanged(state, reserved);
}

HandlerProbe::Totals HandlerProbe::Read() const
{
    Totals totals;
    totals.packets = packets.load(std::memory_order_relaxed);
    totals.bytes = bytes.load(std::memory_order_relaxed);
    totals.dropped = dropped.load(std::memory_order_relaxed);
    totals.resyncs = resyncs.load(std::memory_order_relaxed);
    totals.incompleteOffers = incompleteOffers.load(std::memory_order_relaxed);
    totals.busy = std::chrono::nanoseconds(busyNanos.load(std::memory_order_relaxed));
    return totals;
}

HandlerProbe::Longest HandlerProbe::TakeLongest()
{
    return {std::chrono::nanoseconds(longestParseNanos.exchange(0, std::memory_order_relaxed)),
            std::chrono::nanoseconds(longestReceiveNanos.exchange(0, std::memory_order_relaxed))};
}

std::vector<HandlerProbe::Loss> HandlerProbe::Losses() const
{
    std::lock_guard<std::mutex> guard(lossLock);
    return losses;
}

}  // namespace fpdconn
