#pragma once
// The whole report of a replay: the handler's part (HandlerReport), where the bytes went
// (Accounting), what happened when (ReplayEvents), and the verdict with the exit status a script
// acts on. The JSON follows replay.schema.json beside this file; every name carries its unit.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "replay/report/Accounting.h"
#include "replay/report/HandlerReport.h"
#include "replay/report/ReplayEvents.h"

namespace fpdconn {

constexpr int kReplaySchemaVersion = 1;

// Worst first: a run gets the first that applies, and its exit status.
enum class Verdict {
    Unaccounted,   // 7: the accounting does not close
    HandlerThrew,  // 8: exceptions came out of the handler's callbacks (the module caught them)
    Oversized,     // 5: the handler claimed packets the module cannot deliver
    TooSlow,       // 3: load above 1, or the ring full at some time
    DidNotFinish,  // 4: the time-out ended the run
    Incomplete,    // 6: bytes left at the end, or lost outside an injected fault
    KeepsUp,       // 0
};

int ExitStatus(Verdict verdict);
const char* VerdictName(Verdict verdict);  // "keeps_up", ...

// One replay of --find-limit's search.
struct LimitTrial {
    double rateMBps;
    double load;
    bool keepsUp;
};

struct LimitSearch {
    std::vector<LimitTrial> trials;
    std::optional<double> limitMBps;  // the highest rate kept up at; none: not even the lowest
    std::optional<double> ringLastsSeconds;  // at the replay's rate, when above the limit
};

struct ReplayReport {
    std::string file;
    std::string handlerArg;
    HandlerReport handler;
    Accounting accounting;
    uint64_t deliveredPackets = 0;
    uint64_t oversizedPackets = 0;
    // The module's counts; none without its counters.
    std::optional<uint64_t> handlerExceptions;
    std::optional<uint64_t> zeroLengthPackets;
    bool moduleCounters = false;  // the figures above come from the module's own counters
    ReplayEvents events;
    double streamSeconds = 0;  // from the stream's first byte to its last byte played
    double runSeconds = 0;     // from Open to Close
    double timeoutSeconds = 0;
    bool finished = false;  // everything played and the handler done with it (or idle) in time
    bool timedOut = false;
    // The ring counts as full from here: the estimate is off by a few kilobytes, and counts the
    // block of up to 64 KiB the receive worker holds while it waits for room.
    static constexpr uint64_t kRingFullBytes = HandlerProbe::kRingBytes - (128u << 10);
    double ringFullSeconds = 0;  // the time the ring was seen (about) full at the status samples
    bool injectedLoss = false;   // the run unplugged the detector
    std::optional<LimitSearch> limit;

    // The bytes left in the ring at the end of a run that played the whole capture, when they are
    // a last packet the capture's end cut short: fewer than the module's smallest offer (11
    // bytes), or what the handler was offered last and holds as a packet not yet whole, shorter
    // than FPD_MAX_PACKET_LENGTH. They count as left but fail no run; 0 otherwise.
    uint64_t WaitingAtEnd() const;
    // Full at a status sample, or at the highest fill seen, which a sampler more frequent than
    // those (the timeline's) may have caught between two.
    bool RingFilled() const;
    // Lost bytes that no injected fault explains (a Clear, say).
    uint64_t LostOutsideFaults() const;
    // Every reason that applies, worst first; {KeepsUp} when none.
    std::vector<Verdict> Reasons() const;
    Verdict Decide() const { return Reasons().front(); }

    // The handler's part, the accounting, the events, then one line per reason.
    void PrintSummary(std::FILE* out) const;
    std::string Json() const;
};

}  // namespace fpdconn
