/*
 * Balances a replay's byte figures and says in words why they do not add up when they don't. From
 * works along the stream, from what was played to what the host read to what the ring must still
 * hold, and the first impossible figure sets the reason.
 */
#include "replay/report/Accounting.h"

#include <algorithm>

#include "replay/probe/HandlerProbe.h"

namespace fpdconn {

namespace {
// The ring, and the block the receive worker may hold while it waits for room.
constexpr int64_t kModuleHolds = static_cast<int64_t>(HandlerProbe::kRingBytes) + 65536;
}  // namespace

Accounting Accounting::From(const AccountingInput& input)
{
    Accounting result;
    result.input = input;

    // Signed, so that a shortfall shows as a negative number. With 2000 bytes in the stream, 100
    // cut and 1800 played, 100 are unplayed. If the driver discarded 50 and still queues 20, the
    // host read 1730; with 1600 delivered, 10 dropped and 40 discarded, the ring holds 80.
    const auto stream = static_cast<int64_t>(input.fileBytes * input.loops);
    const auto unplayed = stream - static_cast<int64_t>(input.cutBytes + input.playedBytes);
    const auto hostRead = static_cast<int64_t>(input.playedBytes) - static_cast<int64_t>(input.driverDiscarded) -
                          static_cast<int64_t>(input.queuedAtEnd);
    result.ringAtEnd = hostRead - static_cast<int64_t>(input.deliveredBytes + input.droppedBytes + input.ringDiscarded);
    if (unplayed < 0) {
        result.closes = false;
        result.why = std::to_string(-unplayed) + " bytes more played than the stream holds";
    } else if (hostRead < 0) {
        result.closes = false;
        result.why = "the driver gave the host " + std::to_string(hostRead) + " bytes";
    } else if (result.ringAtEnd < 0 || result.ringAtEnd > kModuleHolds) {
        result.closes = false;
        result.why = result.ringAtEnd > 0
                         ? std::to_string(result.ringAtEnd) + " bytes the host read are unaccounted for, more than the ring holds"
                         : "the module consumed and discarded " + std::to_string(-result.ringAtEnd) +
                               " bytes more than the host read";
    }
    // The unsigned shares take 0 for a negative figure, which would otherwise wrap; ringAtEnd
    // keeps its sign.
    result.unplayedBytes = static_cast<uint64_t>(std::max<int64_t>(unplayed, 0));
    result.lostBytes = input.cutBytes + input.driverDiscarded + input.ringDiscarded;
    result.leftBytes =
        result.unplayedBytes + input.queuedAtEnd + static_cast<uint64_t>(std::max<int64_t>(result.ringAtEnd, 0));
    // Continuing the example: 1600 + 10 + 190 lost + 200 left = 2000. This ties the sums above
    // together, should one of them gain or lose a term.
    if (result.closes && input.deliveredBytes + input.droppedBytes + result.lostBytes + result.leftBytes !=
                             static_cast<uint64_t>(stream)) {
        result.closes = false;
        result.why = "the parts do not add up to the stream";
    }
    return result;
}

}  // namespace fpdconn
