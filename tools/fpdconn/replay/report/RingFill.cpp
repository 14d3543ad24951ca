/*
 * Keeps a running estimate of the ring's fill and its highest value. Unplugging suspends the
 * estimates, and Emptied resumes them from a new baseline.
 */
#include "replay/report/RingFill.h"

#include <algorithm>

namespace fpdconn {

int64_t RingFill::Unaccounted() const
{
    // Consumed first and produced last: what moves between the reads makes the estimate higher,
    // never negative.
    const HandlerProbe::Totals totals = probe.Read();
    const auto consumed = static_cast<int64_t>(totals.bytes + totals.dropped);
    const auto queued = static_cast<int64_t>(device.QueuedBytes());
    const auto produced = static_cast<int64_t>(device.SourceBytes());
    return produced - queued - consumed;
}

uint64_t RingFill::Now() { return Estimate().value_or(0); }

std::optional<uint64_t> RingFill::Estimate()
{
    std::lock_guard<std::mutex> guard(lock);
    if (unplugged) return std::nullopt;
    const auto fill = static_cast<uint64_t>(std::max<int64_t>(Unaccounted() - lost, 0));
    highest = std::max(highest, fill);
    return fill;
}

uint64_t RingFill::Highest() const
{
    std::lock_guard<std::mutex> guard(lock);
    return highest;
}

void RingFill::Unplugging()
{
    std::lock_guard<std::mutex> guard(lock);
    unplugged = true;
}

void RingFill::Emptied()
{
    std::lock_guard<std::mutex> guard(lock);
    // Replaces the old figure instead of adding to it, because Unaccounted still includes earlier
    // losses: 300 lost before and 500 now unaccounted for make 500, and the next estimate starts
    // near zero.
    lost = Unaccounted();
    unplugged = false;
}

}  // namespace fpdconn
