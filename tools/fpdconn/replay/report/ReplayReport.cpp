/*
 * Turns the figures of a replay into a verdict, an exit status, a printed summary and one JSON
 * object. Nothing is stored on the way: each call works from the report's fields as they stand, so
 * these must be filled in first. WaitingAtEnd and LostOutsideFaults excuse the bytes that the
 * capture's end or an injected fault explains; Reasons weighs what remains together with the
 * handler's load and the ring's fill. Both outputs take their verdicts from Reasons, so they agree
 * as long as the fields do not change between them.
 */
#include "replay/report/ReplayReport.h"

#include <algorithm>

#include "text/FixedText.h"

namespace fpdconn {

namespace {

// Bytes from 0x80 up pass unchanged, so UTF-8 text stays UTF-8 in the JSON.
std::string Quoted(const std::string& text)
{
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
            // there, pass for a control character and be escaped.
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

// The summary uses this too, so an event that did not happen prints there as "null s".
std::string Time(double seconds) { return seconds < 0 ? "null" : Fixed(seconds, 4); }

// Any kind other than Flip and Cut reads as garbage, so a new kind needs its own case here.
const char* FaultName(DataFaultEvent::Kind kind)
{
    switch (kind) {
    case DataFaultEvent::Kind::Flip: return "flip";
    case DataFaultEvent::Kind::Cut: return "cut";
    default: return "garbage";
    }
}

// Each element but the first puts a comma before itself, so an empty list comes out as []. The
// std::string around the comma is needed because two plain C strings cannot be joined with +.
std::string EventsJson(const ReplayEvents& events)
{
    std::string json = "{\"losses\":[";
    for (std::size_t i = 0; i < events.losses.size(); ++i) {
        const LossEvents& loss = events.losses[i];
        json += std::string(i ? "," : "") + "{\"unplugged_seconds\":" + Time(loss.unplugged) +
                ",\"lost_reported_seconds\":" + Time(loss.lostReported) +
                ",\"replugged_seconds\":" + Time(loss.replugged) +
                ",\"connected_reported_seconds\":" + Time(loss.connectedReported) + "}";
    }
    json += "],\"data_faults\":[";
    for (std::size_t i = 0; i < events.dataFaults.size(); ++i) {
        const DataFaultEvent& fault = events.dataFaults[i];
        json += std::string(i ? "," : "") + "{\"kind\":\"" + FaultName(fault.kind) +
                "\",\"offset_bytes\":" + std::to_string(fault.offset) +
                ",\"length_bytes\":" + std::to_string(fault.length) + ",\"seconds\":" + Time(fault.seconds) + "}";
    }
    json += "],\"passes_begun_seconds\":[";
    for (std::size_t i = 0; i < events.passesBegun.size(); ++i)
        json += std::string(i ? "," : "") + Time(events.passesBegun[i]);
    json += "],\"stalls\":[";
    for (std::size_t i = 0; i < events.stalls.size(); ++i)
        json += std::string(i ? "," : "") + "{\"begin_seconds\":" + Time(events.stalls[i].begin) +
                ",\"end_seconds\":" + Time(events.stalls[i].end) + "}";
    return json + "]}";
}

// A null stands for no search at all. A search that kept up at no rate is still an object, with
// limit_MBps null and its trials listed, so a reader can tell the two apart.
std::string LimitJson(const std::optional<LimitSearch>& limit)
{
    if (!limit) return "null";
    std::string json = "{\"limit_MBps\":" + (limit->limitMBps ? Significant(*limit->limitMBps) : std::string("null")) +
                       ",\"ring_lasts_seconds\":" +
                       (limit->ringLastsSeconds ? Significant(*limit->ringLastsSeconds) : std::string("null")) +
                       ",\"trials\":[";
    for (std::size_t i = 0; i < limit->trials.size(); ++i)
        json += std::string(i ? "," : "") + "{\"rate_MBps\":" + Significant(limit->trials[i].rateMBps) +
                ",\"load\":" + Significant(limit->trials[i].load) +
                ",\"keeps_up\":" + (limit->trials[i].keepsUp ? "true" : "false") + "}";
    return json + "]}";
}

std::string Count(uint64_t n) { return std::to_string(n); }

}  // namespace

// The numbers do not follow the order of severity: HandlerThrew ranks second but exits with 8.
// Unaccounted takes the default, 7.
int ExitStatus(Verdict verdict)
{
    switch (verdict) {
    case Verdict::KeepsUp: return 0;
    case Verdict::TooSlow: return 3;
    case Verdict::DidNotFinish: return 4;
    case Verdict::Oversized: return 5;
    case Verdict::Incomplete: return 6;
    case Verdict::HandlerThrew: return 8;
    default: return 7;
    }
}

const char* VerdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::KeepsUp: return "keeps_up";
    case Verdict::TooSlow: return "too_slow";
    case Verdict::DidNotFinish: return "did_not_finish";
    case Verdict::Oversized: return "oversized_packets";
    case Verdict::Incomplete: return "incomplete";
    case Verdict::HandlerThrew: return "handler_threw";
    default: return "unaccounted";
    }
}

// With 7 bytes in the ring the result is 7, whatever the handler reports. With 500 it is 500 only
// if the handler's waiting figure is also exactly 500 and below FPD_MAX_PACKET_LENGTH; a figure of
// 480 gives 0, and all 500 count against the run.
uint64_t ReplayReport::WaitingAtEnd() const
{
    // The ring's figure is signed and can be zero or less; returning here keeps such a value out
    // of the unsigned cast below.
    if (!finished || accounting.unplayedBytes > 0 || accounting.input.queuedAtEnd > 0 || accounting.ringAtEnd <= 0) return 0;
    const auto inRing = static_cast<uint64_t>(accounting.ringAtEnd);
    // The module offers no fewer bytes than this, so a shorter tail is never offered.
    constexpr uint64_t kMinOffer = 11;
    const uint64_t waiting = handler.totals.waiting;
    // Longer than a packet the module delivers, it is no packet cut short but a wait for ever.
    const bool cutShort = waiting == inRing && waiting < FPD_MAX_PACKET_LENGTH;
    // The conditional binds loosest: either test alone is enough to return inRing.
    return inRing < kMinOffer || cutShort ? inRing : 0;
}

// Cut bytes are always explained, discarded ones only if the run itself unplugged the detector.
// With 1000 lost, 200 cut, 300 discarded by the driver and 400 by the ring, 100 remain after an
// injected unplug and 800 without one.
uint64_t ReplayReport::LostOutsideFaults() const
{
    const uint64_t unplug = injectedLoss ? accounting.input.driverDiscarded + accounting.input.ringDiscarded : 0;
    const uint64_t toFaults = accounting.input.cutBytes + unplug;
    // The minimum stops the unsigned subtraction from wrapping round when the faults account for
    // more than was lost.
    return accounting.lostBytes - std::min(accounting.lostBytes, toFaults);
}

// Either source is enough. Without a highest fill from the handler's report, only the time seen at
// the samples decides.
bool ReplayReport::RingFilled() const
{
    return ringFullSeconds > 0 || (handler.ringFillMax && *handler.ringFillMax >= kRingFullBytes);
}

// The tests stand in the order of the Verdict enumeration, and Decide takes the first entry, so
// moving a line changes the exit status of a run with several reasons. The list is never empty,
// which Decide's front() relies on.
std::vector<Verdict> ReplayReport::Reasons() const
{
    std::vector<Verdict> reasons;
    if (!accounting.closes) reasons.push_back(Verdict::Unaccounted);
    // Without the module's counters the number of exceptions is unknown and counts as none, so
    // this reason cannot arise.
    if (handlerExceptions.value_or(0) > 0) reasons.push_back(Verdict::HandlerThrew);
    if (oversizedPackets > 0) reasons.push_back(Verdict::Oversized);
    if (handler.TooSlow() || RingFilled()) reasons.push_back(Verdict::TooSlow);
    if (timedOut) reasons.push_back(Verdict::DidNotFinish);
    // Only what exceeds the excused tail counts: 7 bytes left with 7 waiting pass, 20 left with 7
    // waiting do not.
    if (accounting.leftBytes > WaitingAtEnd() || LostOutsideFaults() > 0) reasons.push_back(Verdict::Incomplete);
    if (reasons.empty()) reasons.push_back(Verdict::KeepsUp);
    return reasons;
}

void ReplayReport::PrintSummary(std::FILE* out) const
{
    handler.PrintHandler(out);
    const Accounting& a = accounting;
    // The casts match %llu on every platform, since uint64_t is unsigned long on some and unsigned
    // long long on others.
    std::fprintf(out, "Accounting (%s): %llu bytes x %llu %s = %llu delivered + %llu dropped + %llu lost + %llu left\n",
                 moduleCounters ? "the module's counters" : "the probe's counts",
                 static_cast<unsigned long long>(a.input.fileBytes), static_cast<unsigned long long>(a.input.loops),
                 a.input.loops == 1 ? "pass" : "passes", static_cast<unsigned long long>(a.input.deliveredBytes),
                 static_cast<unsigned long long>(a.input.droppedBytes), static_cast<unsigned long long>(a.lostBytes),
                 static_cast<unsigned long long>(a.leftBytes));
    std::fprintf(out, "  lost             %llu cut, %llu in the driver's queue, %llu in the ring\n",
                 static_cast<unsigned long long>(a.input.cutBytes), static_cast<unsigned long long>(a.input.driverDiscarded),
                 static_cast<unsigned long long>(a.input.ringDiscarded));
    std::fprintf(out, "  left             %llu never played, %llu in the driver's queue, %lld in the ring\n",
                 static_cast<unsigned long long>(a.unplayedBytes), static_cast<unsigned long long>(a.input.queuedAtEnd),
                 static_cast<long long>(a.ringAtEnd));
    if (WaitingAtEnd() > 0)
        std::fprintf(out, "  of which         %llu bytes of a last packet the capture's end cut short\n",
                     static_cast<unsigned long long>(WaitingAtEnd()));
    std::fprintf(out, "  packets          %llu delivered, %llu oversized", static_cast<unsigned long long>(deliveredPackets),
                 static_cast<unsigned long long>(oversizedPackets));
    // Counts that only the module can give are left out of the line when absent, where the JSON
    // has null.
    if (zeroLengthPackets) std::fprintf(out, ", %llu of length 0", static_cast<unsigned long long>(*zeroLengthPackets));
    if (handlerExceptions)
        std::fprintf(out, "; %llu exceptions out of the handler", static_cast<unsigned long long>(*handlerExceptions));
    std::fputc('\n', out);
    if (!a.closes) std::fprintf(out, "  THE SUM DOES NOT CLOSE: %s\n", a.why.c_str());
    for (const LossEvents& loss : events.losses)
        std::fprintf(out,
                     "  loss             unplugged %s s, LOST reported %s s, replugged %s s, CONNECTED reported %s s\n",
                     Time(loss.unplugged).c_str(), Time(loss.lostReported).c_str(), Time(loss.replugged).c_str(),
                     Time(loss.connectedReported).c_str());
    for (const DataFaultEvent& fault : events.dataFaults)
        std::fprintf(out, "  data fault       %s of %llu bytes at offset %llu, played at %s s\n", FaultName(fault.kind),
                     static_cast<unsigned long long>(fault.length), static_cast<unsigned long long>(fault.offset),
                     Time(fault.seconds).c_str());
    std::fprintf(out, "  times            stream %.3f s from its first byte, run %.3f s, time-out %.1f s\n",
                 streamSeconds, runSeconds, timeoutSeconds);
    // The second half of the line is independent of the first: the ring's time may follow a limit
    // or the note that no rate was kept up at.
    if (limit) {
        if (limit->limitMBps)
            std::fprintf(out, "  limit            keeps up to %s Mbytes/s", Significant(*limit->limitMBps).c_str());
        else
            std::fprintf(out, "  limit            keeps up at none of the rates tried");
        if (limit->ringLastsSeconds)
            std::fprintf(out, "; at %.1f Mbytes/s the ring lasts %s s", handler.bytesPerSecond / 1e6,
                         Significant(*limit->ringLastsSeconds).c_str());
        std::fprintf(out, "\n");
    }
    // Every reason gets its line, not just the one that sets the exit status.
    for (const Verdict reason : Reasons()) {
        switch (reason) {
        case Verdict::KeepsUp:
            std::fprintf(out, "KEEPS UP: the whole capture reached the handler at %.1f Mbytes/s (load %s)\n",
                         handler.bytesPerSecond / 1e6, Significant(handler.Load()).c_str());
            break;
        case Verdict::TooSlow:
            // The ring's part has three cases: a time when samples saw it full, a bare note when
            // only the highest fill shows it, and nothing when the load alone was too high. The
            // temporary string behind c_str() lives until the whole fprintf call is done.
            std::fprintf(
                out, "TOO SLOW: load %s at %.1f Mbytes/s%s\n", Significant(handler.Load()).c_str(),
                handler.bytesPerSecond / 1e6,
                ringFullSeconds > 0 ? ("; the ring was full for " + Fixed(ringFullSeconds, 1) + " s").c_str()
                : RingFilled()      ? "; the ring filled"
                                    : "");
            break;
        case Verdict::DidNotFinish:
            std::fprintf(out, "DID NOT FINISH: the time-out of %.1f s ended the run\n", timeoutSeconds);
            break;
        case Verdict::Oversized:
            std::fprintf(out,
                         "OVERSIZED PACKETS: %llu claims of packets over %u bytes, which the module cannot deliver\n",
                         static_cast<unsigned long long>(oversizedPackets), FPD_MAX_PACKET_LENGTH);
            break;
        case Verdict::Incomplete:
            // The excused tail is taken off as in Reasons, so a run that fails only for its lost
            // bytes shows 0 left when such a tail is all that remained.
            std::fprintf(out, "INCOMPLETE: %llu bytes left at the end, %llu lost outside an injected fault\n",
                         static_cast<unsigned long long>(accounting.leftBytes - WaitingAtEnd()),
                         static_cast<unsigned long long>(LostOutsideFaults()));
            break;
        case Verdict::Unaccounted: std::fprintf(out, "UNACCOUNTED: %s\n", accounting.why.c_str()); break;
        case Verdict::HandlerThrew:
            std::fprintf(out, "HANDLER THREW: %llu exceptions came out of its callbacks; the module caught and logged them\n",
                         static_cast<unsigned long long>(handlerExceptions.value_or(0)));
            break;
        }
    }
}

// The verdict and exit_status both come from Decide, so they always match the first entry of
// verdict_reasons.
std::string ReplayReport::Json() const
{
    const Accounting& a = accounting;
    std::string reasons = "[";
    // The text starts as "[", so a size above 1 means an entry is already there and a comma is
    // due.
    for (const Verdict reason : Reasons())
        reasons += std::string(reasons.size() > 1 ? "," : "") + "\"" + VerdictName(reason) + "\"";
    reasons += "]";
    // The handler's members are spliced in after a comma, so JsonMembers must return bare members
    // without braces around them. The ring's figure goes through std::to_string directly because
    // it is signed; Count would turn a negative one into a huge number. An empty handler argument
    // and absent counts become null.
    return "{\"schema_version\":" + std::to_string(kReplaySchemaVersion) + ",\"file\":" + Quoted(file) +
           ",\"handler\":" + Quoted(handler.handler) +
           ",\"handler_arg\":" + (handlerArg.empty() ? "null" : Quoted(handlerArg)) + ",\"loops\":" + Count(a.input.loops) +
           ",\"file_bytes\":" + Count(a.input.fileBytes) + ",\"delivered_bytes\":" + Count(a.input.deliveredBytes) +
           ",\"dropped_bytes\":" + Count(a.input.droppedBytes) + ",\"lost_bytes\":" + Count(a.lostBytes) +
           ",\"left_bytes\":" + Count(a.leftBytes) + ",\"delivered_packets\":" + Count(deliveredPackets) +
           ",\"oversized_packets\":" + Count(oversizedPackets) +
           ",\"handler_exceptions\":" + (handlerExceptions ? Count(*handlerExceptions) : std::string("null")) +
           ",\"zero_length_packets\":" + (zeroLengthPackets ? Count(*zeroLengthPackets) : std::string("null")) +
           ",\"accounting_closes\":" + (a.closes ? "true" : "false") + ",\"accounting_note\":" + Quoted(a.why) +
           ",\"module_counters\":" + (moduleCounters ? "true" : "false") + ",\"cut_bytes\":" + Count(a.input.cutBytes) +
           ",\"driver_discarded_bytes\":" + Count(a.input.driverDiscarded) +
           ",\"ring_discarded_bytes\":" + Count(a.input.ringDiscarded) + ",\"unplayed_bytes\":" + Count(a.unplayedBytes) +
           ",\"queued_at_end_bytes\":" + Count(a.input.queuedAtEnd) +
           ",\"ring_at_end_bytes\":" + std::to_string(a.ringAtEnd) +
           ",\"waiting_at_end_bytes\":" + Count(WaitingAtEnd()) + ",\"finished\":" + (finished ? "true" : "false") +
           ",\"timed_out\":" + (timedOut ? "true" : "false") + ",\"timeout_seconds\":" + Fixed(timeoutSeconds, 3) +
           ",\"stream_seconds\":" + Fixed(streamSeconds, 4) + ",\"run_seconds\":" + Fixed(runSeconds, 4) +
           ",\"ring_full_seconds\":" + Fixed(ringFullSeconds, 3) + ",\"verdict\":\"" + VerdictName(Decide()) +
           "\",\"verdict_reasons\":" + reasons + ",\"exit_status\":" + std::to_string(ExitStatus(Decide())) +
           ",\"events\":" + EventsJson(events) + ",\"find_limit\":" + LimitJson(limit) + "," + handler.JsonMembers() +
           "}";
}

}  // namespace fpdconn
