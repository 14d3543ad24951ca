#pragma once
// What a handler did in a run of `replay` (or `demo`, `stream` with --handler): the summary for
// people and the JSON members for scripts. Whether the handler keeps up is judged by its load: the
// dispatcher's time for every offer (ParsePacket however it answered, OnPacketReceived, and the
// module's own work between them) over the time the stream takes to bring the bytes it consumed
// (delivered and dropped) at the rate; above 1 it is too slow for that rate.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "replay/probe/HandlerProbe.h"
#include "replay/histogram/LatencyHistogram.h"

namespace fpdconn {

struct Window {
    double begin;  // seconds since the start (a replay's: since the stream's first byte)
    double end;    // < 0: still open at the end
};

struct HandlerReport {
    std::string handler;  // the library's path, or "the sample handler"
    HandlerProbe::Totals totals;
    LatencyHistogram parseComplete;
    LatencyHistogram parseIncomplete;
    LatencyHistogram parseRejected;
    LatencyHistogram receiveTimes;
    double seconds = 0;
    double bytesPerSecond = 0;          // the rate the handler is judged against
    std::optional<uint64_t> ringFillMax;  // with a simulated detector only
    std::vector<Window> losses;         // from the unplug (or the loss's notice) to the reconnect
    std::vector<Window> stalls;
    std::optional<uint32_t> shortReads;  // FT_Read limited to this many bytes

    // The probe's counts and callback times, and its loss windows from the module's notice of each.
    void TakeFrom(const HandlerProbe& probe);

    // Seconds per packet of the mean size at the rate; 0 without packets.
    double BudgetPerPacket() const;
    double Load() const;
    bool TooSlow() const { return Load() > 1; }
    // Bytes dropped per second the dispatcher spent on refused offers: the fastest resync the
    // handler allows; 0 without drops.
    double ResyncBytesPerSecond() const;

    // The handler's lines of a summary, then the verdict on the load alone.
    void PrintSummary(std::FILE* out) const;
    void PrintHandler(std::FILE* out) const;
    // One line: {"packets":...,...}.
    std::string Json() const;
    // The members of Json without the braces, for a larger object.
    std::string JsonMembers() const;
};

}  // namespace fpdconn
