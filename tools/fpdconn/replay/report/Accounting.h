#pragma once
// Where every byte of a replay went: file_bytes x loops = delivered + dropped + lost + left, from
// figures taken apart. Delivered and dropped are the dispatcher's; lost is what a fault took (the
// bytes cut from the stream, the driver's queue emptied at an unplug or purged on reopening, the
// ring's unread bytes thrown away on the reconnect); left is what was still on its way at the end
// (never played, in the driver's queue, in the ring). The ring's share of `left` is what remains of
// what the host read; the sum closes only when that is a fill the ring can hold.

#include <cstdint>
#include <string>

namespace fpdconn {

struct AccountingInput {
    uint64_t fileBytes = 0;  // of one pass
    uint64_t loops = 1;
    uint64_t cutBytes = 0;           // taken out of the stream by the replay's edits
    uint64_t playedBytes = 0;        // the detector queued
    uint64_t driverDiscarded = 0;    // the driver threw away
    uint64_t queuedAtEnd = 0;        // in the driver's queue at the end
    uint64_t deliveredBytes = 0;
    uint64_t droppedBytes = 0;
    uint64_t ringDiscarded = 0;      // the module threw away unread
};

struct Accounting {
    AccountingInput input;  // the figures it was made from
    uint64_t lostBytes = 0;      // cut, and thrown away by the driver and the module
    uint64_t leftBytes = 0;      // never played, in the driver's queue and in the ring at the end
    uint64_t unplayedBytes = 0;
    int64_t ringAtEnd = 0;
    bool closes = true;
    std::string why;  // when it does not close

    static Accounting From(const AccountingInput& input);
};

}  // namespace fpdconn
