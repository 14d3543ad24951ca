/*
 * Converts host offsets to stream offsets by adding the driver's discards first and the cuts
 * second. Each Unplugged must come before its Reconnected, which completes only the newest entry.
 */
#include "replay/report/StreamOffsets.h"

#include <algorithm>

namespace fpdconn {

StreamOffsets::StreamOffsets(std::vector<std::pair<uint64_t, uint64_t>> spans) : cuts(std::move(spans))
{
    std::sort(cuts.begin(), cuts.end());
}

void StreamOffsets::Unplugged(uint64_t hostRead)
{
    std::lock_guard<std::mutex> guard(lock);
    unplugs.push_back({hostRead, 0, false});
}

void StreamOffsets::Reconnected(uint64_t driverDiscarded)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!unplugs.empty() && !unplugs.back().back) unplugs.back() = {unplugs.back().hostRead, driverDiscarded, true};
}

uint64_t StreamOffsets::StreamOffset(uint64_t hostOffset, uint64_t driverDiscarded) const
{
    uint64_t played = hostOffset;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto unplug = unplugs.rbegin(); unplug != unplugs.rend(); ++unplug) {
            // The newest unplug at or before the byte decides alone, since its total includes
            // earlier discards.
            if (unplug->hostRead > hostOffset) continue;
            played += unplug->back ? unplug->discardedAfter : driverDiscarded;
            break;
        }
    }
    // Each cut before the byte moves it on by its length.
    uint64_t offset = played;
    // Needs ascending cuts: from 100, a cut of 10 at 50 gives 110, which then passes one of 5 at
    // 105: 115.
    for (const auto& [at, length] : cuts)
        if (at <= offset) offset += length;
    return offset;
}

}  // namespace fpdconn
