#pragma once
// What the timeline draws, gathered by the replay and handed over whole: the run's series, in
// buckets of a few milliseconds, and its events, each at its time since the stream's first byte.
// A value not known in a bucket (the ring's fill between an unplug and the reconnect, say) is
// absent, and the picture leaves a gap there rather than drawing a zero.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fpdconn {

struct TimelineBucket {
    double begin = 0;  // seconds
    double end = 0;
    std::optional<double> deliveredMBps;  // in packets handed to OnPacketReceived
    std::optional<double> droppedMBps;    // dropped one by one where ParsePacket found no packet
    std::optional<double> ringFillMiB;    // at the bucket's end
    std::optional<double> longestParseMs;    // the longest ParsePacket that ended in the bucket
    std::optional<double> longestReceiveMs;  // the longest OnPacketReceived
};

struct TimelineEvent {
    enum class Kind {
        Unplug,        // the detector pulled (an injected fault)
        LostReported,  // the module reported CONN_STATE_LOST
        Replug,        // the detector back
        Connected,     // the module reported CONN_STATE_CONNECTED again
        Stall,         // the host stopped reading, from `at` to `end`
        LoopBoundary,  // a pass of the capture began
        DataFault,     // bytes of the stream spoilt on purpose; `label` says how
    };
    TimelineEvent(Kind kind, double at, double end = 0, std::string label = {})
        : kind(kind), at(at), end(end), label(std::move(label))
    {
    }

    Kind kind;
    double at;    // seconds
    double end;   // a stall's end
    std::string label;  // extra words for the marker: "2" (of "pass 2"), "flip at 1048576"
};

struct TimelineInput {
    std::string file;
    std::string handler;
    std::string pace;                 // "at 40 Mbytes/s", "as recorded (20 Mbytes/s)"
    std::vector<std::string> faults;  // as the title lists them: "unplug at 1 s for 0.5 s"
    std::optional<double> nominalMBps;       // the rate the handler is judged against
    double ringCapacityMiB = 16;
    std::optional<double> callbackBudgetMs;  // per packet of the mean size at the nominal rate
    double seconds = 0;                      // the run's length: an open window ends here
    std::vector<TimelineBucket> buckets;     // in time order; a missing stretch is a gap
    std::vector<TimelineEvent> events;       // in any order
};

// A stretch of the run, in seconds.
struct TimeSpan {
    double begin;
    double end;
};

// The loss windows the events show, each from the cause of the loss to CONN_STATE_CONNECTED: from
// the unplug where the tool made one (the module notices it only later), else from the module's
// report of CONN_STATE_LOST. A window without its CONNECTED stays open to `runEnd`.
std::vector<TimeSpan> LossWindows(std::vector<TimelineEvent> events, double runEnd);

}  // namespace fpdconn
