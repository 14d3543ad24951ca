#pragma once
// What happened to a replay's stream and when, for the report and the timeline: every time is in
// seconds from the stream's first byte (when the simulated detector queued it), every offset is in
// the stream as the capture has it (passes back to back, before any cut). A time < 0 means the
// event did not happen before the run ended.

#include <cstdint>
#include <vector>

#include "Commands.h"

namespace fpdconn {

// One unplug and what followed it: the tool's unplug, the module's notice of the loss, the tool's
// replug and the module's report of the reconnect.
struct LossEvents {
    double unplugged = -1;
    double lostReported = -1;    // CONN_STATE_LOST heard by the handler
    double replugged = -1;
    double connectedReported = -1;  // CONN_STATE_CONNECTED heard by the handler
};

// A fault the replay made in the stream's bytes.
struct DataFaultEvent {
    using Kind = DataFault::Kind;
    Kind kind;
    uint64_t offset;  // in the stream
    uint64_t length;  // bytes spoiled (Flip: 1) or cut
    double seconds;   // when the detector queued the byte at `offset`
};

// A spell in which the host did not read (--stall-at).
struct StallEvent {
    double begin;
    double end;
};

struct ReplayEvents {
    std::vector<LossEvents> losses;
    std::vector<DataFaultEvent> dataFaults;
    std::vector<double> passesBegun;  // the second pass onwards: the loop boundaries
    std::vector<StallEvent> stalls;
};

}  // namespace fpdconn
