/*
 * Turns a probe's figures into a verdict on a handler's speed, as text and as JSON. TakeFrom
 * copies the counts, histograms and loss windows, and must run once the connection is closed,
 * since the probe's histograms are not synchronised. The run's length, the rate and the replay's
 * own figures are set separately. Load, budget and resync rate are worked out from these at each
 * call, so the rate has to be set before anything is printed.
 */
#include "replay/report/HandlerReport.h"

#include "replay/histogram/HistogramText.h"
#include "text/FixedText.h"

namespace fpdconn {

namespace {

double Seconds(std::chrono::nanoseconds duration) { return std::chrono::duration<double>(duration).count(); }

// Writes an array of [begin, end] pairs in seconds, with null as the end of a window still open.
std::string WindowsJson(const std::vector<Window>& windows)
{
    std::string json = "[";
    for (const Window& window : windows) {
        // Anything past the opening bracket means a window is already written, so the comma goes
        // only between pairs.
        if (json.size() > 1) json += ",";
        json +=
            "[" + Fixed(window.begin, 3) + "," + (window.end < 0 ? std::string("null") : Fixed(window.end, 3)) + "]";
    }
    return json + "]";
}

// Prints one line, such as "1.50 s to 3.25 s, 7.00 s to the end", or "none" for an empty list. The
// name is padded to 17 characters to line up with the labels in PrintHandler.
void PrintWindows(std::FILE* out, const char* name, const std::vector<Window>& windows)
{
    std::fprintf(out, "  %-17s", name);
    if (windows.empty()) std::fprintf(out, "none");
    for (std::size_t i = 0; i < windows.size(); ++i) {
        std::fprintf(out, "%s%.2f s to ", i ? ", " : "", windows[i].begin);
        if (windows[i].end < 0)
            std::fprintf(out, "the end");
        else
            std::fprintf(out, "%.2f s", windows[i].end);
    }
    std::fprintf(out, "\n");
}

}  // namespace

// Mean packet size over the rate: 1000 packets of 2,000,000 bytes in all at 40 Mbytes/s leave 2000
// / 40e6 s, or 50 us, for each.
double HandlerReport::BudgetPerPacket() const
{
    if (totals.packets == 0 || bytesPerSecond <= 0) return 0;
    return static_cast<double>(totals.bytes) / totals.packets / bytesPerSecond;
}

// At 40 Mbytes/s, 38 million bytes delivered and 2 million dropped stand for 1 s of stream; 0.25 s
// of dispatcher time is then a load of 0.25. Without a rate or without bytes the load is 0, so
// TooSlow is false.
double HandlerReport::Load() const
{
    const double streamSeconds = bytesPerSecond > 0 ? (totals.bytes + totals.dropped) / bytesPerSecond : 0;
    return streamSeconds > 0 ? Seconds(totals.dispatch) / streamSeconds : 0;
}

// 1000 bytes dropped in 0.5 ms of refusing make 2 million bytes per second. The check on the time
// keeps a run without measured refusals from dividing by 0.
double HandlerReport::ResyncBytesPerSecond() const
{
    const double rejecting = Seconds(totals.rejecting);
    return totals.dropped > 0 && rejecting > 0 ? totals.dropped / rejecting : 0;
}

void HandlerReport::PrintHandler(std::FILE* out) const
{
    std::fprintf(out, "Handler: %s\n", handler.c_str());
    std::fprintf(out, "  run              %.1f s, judged at %.1f Mbytes/s\n", seconds, bytesPerSecond / 1e6);
    // The casts match %llu, since uint64_t is unsigned long on some platforms.
    std::fprintf(out, "  delivered        %llu packets, %llu bytes\n", static_cast<unsigned long long>(totals.packets),
                 static_cast<unsigned long long>(totals.bytes));
    std::fprintf(out, "  dropped          %llu bytes where no packet began, %llu resyncs\n",
                 static_cast<unsigned long long>(totals.dropped), static_cast<unsigned long long>(totals.resyncs));
    // A share of the dropped bytes above, not an addition to them, and left out when there is
    // none.
    if (totals.droppedAfterLoss > 0)
        std::fprintf(out, "                   of them %llu after a loss, where the stream resumed inside a packet\n",
                     static_cast<unsigned long long>(totals.droppedAfterLoss));
    if (totals.oversized > 0)
        std::fprintf(out, "  oversized        %llu claims of packets over %u bytes, each dropped as one byte\n",
                     static_cast<unsigned long long>(totals.oversized), FPD_MAX_PACKET_LENGTH);
    std::fprintf(out, "  incomplete       %llu offers of a packet not yet whole\n",
                 static_cast<unsigned long long>(totals.incompleteOffers));
    std::fprintf(out, "  ParsePacket      complete: %s\n", HistogramText(parseComplete).c_str());
    std::fprintf(out, "                   incomplete: %s\n", HistogramText(parseIncomplete).c_str());
    std::fprintf(out, "                   rejected: %s\n", HistogramText(parseRejected).c_str());
    std::fprintf(out, "  OnPacketReceived %s\n", HistogramText(receiveTimes).c_str());
    std::fprintf(out, "  dispatcher       %s s in all, %s s on refused offers",
                 Significant(Seconds(totals.dispatch)).c_str(), Significant(Seconds(totals.rejecting)).c_str());
    // Continues the dispatcher's line, whose newline is printed only afterwards.
    if (totals.dropped > 0)
        std::fprintf(out, ": resyncs at up to %s Mbytes/s", Significant(ResyncBytesPerSecond() / 1e6).c_str());
    std::fprintf(out, "\n");
    // Without packets there is no mean size to divide for, so the line is left out.
    if (totals.packets > 0)
        std::fprintf(out, "  budget           %s us per packet of the mean %.0f bytes\n",
                     Significant(BudgetPerPacket() * 1e6).c_str(), static_cast<double>(totals.bytes) / totals.packets);
    std::fprintf(out, "  load             %s of the stream's time at %.1f Mbytes/s\n", Significant(Load()).c_str(),
                 bytesPerSecond / 1e6);
    if (ringFillMax)
        std::fprintf(out, "  ring             at most %.2f MiB of 16 MiB filled (estimated)\n",
                     *ringFillMax / 1048576.0);
    PrintWindows(out, "loss windows", losses);
    PrintWindows(out, "host stalls", stalls);
    if (shortReads) std::fprintf(out, "  short reads      every FT_Read at most %u bytes\n", *shortReads);
}

// Gives no verdict when there are no packets and the load is within 1, as nothing shows that the
// handler keeps up. Drops alone can still make it too slow, since refused offers count in the
// load.
void HandlerReport::PrintSummary(std::FILE* out) const
{
    PrintHandler(out);
    if (TooSlow())
        std::fprintf(out, "TOO SLOW: the dispatcher needs %s times the time the stream allows at %.1f Mbytes/s\n",
                     Significant(Load()).c_str(), bytesPerSecond / 1e6);
    else if (totals.packets > 0)
        std::fprintf(out, "The handler keeps up at %.1f Mbytes/s (load %s)\n", bytesPerSecond / 1e6,
                     Significant(Load()).c_str());
}

// Returns the members without a leading or trailing comma, so the caller can join its own to them.
// An optional figure that is not set is written as null and its key stays. The run's length is not
// among them; Json adds it.
std::string HandlerReport::JsonMembers() const
{
    return "\"packets\":" + std::to_string(totals.packets) + ",\"bytes\":" + std::to_string(totals.bytes) +
           ",\"dropped_bytes\":" + std::to_string(totals.dropped) +
           ",\"dropped_after_loss_bytes\":" + std::to_string(totals.droppedAfterLoss) + ",\"resyncs\":" + std::to_string(totals.resyncs) +
           ",\"incomplete_offers\":" + std::to_string(totals.incompleteOffers) +
           ",\"parse_complete\":" + HistogramJson(parseComplete) +
           ",\"parse_incomplete\":" + HistogramJson(parseIncomplete) +
           ",\"parse_rejected\":" + HistogramJson(parseRejected) + ",\"receive\":" + HistogramJson(receiveTimes) +
           ",\"dispatch_seconds\":" + Significant(Seconds(totals.dispatch)) +
           ",\"rejecting_seconds\":" + Significant(Seconds(totals.rejecting)) +
           ",\"resync_bytes_per_dispatch_second\":" + Significant(ResyncBytesPerSecond()) +
           ",\"budget_us_per_packet\":" + Significant(BudgetPerPacket() * 1e6) + ",\"load\":" + Significant(Load()) +
           ",\"too_slow\":" + (TooSlow() ? "true" : "false") + ",\"rate_MBps\":" + Significant(bytesPerSecond / 1e6) +
           ",\"ring_fill_max_bytes\":" + (ringFillMax ? std::to_string(*ringFillMax) : std::string("null")) +
           ",\"loss_windows_seconds\":" + WindowsJson(losses) + ",\"stalls_seconds\":" + WindowsJson(stalls) +
           ",\"short_reads_bytes\":" + (shortReads ? std::to_string(*shortReads) : std::string("null"));
}

std::string HandlerReport::Json() const { return "{" + JsonMembers() + ",\"seconds\":" + Fixed(seconds, 3) + "}"; }

// Copies the figures, so the report does not depend on the probe afterwards. The windows are
// cleared first, so a second call replaces them. A negative `back` carries over as a negative
// `end`: in both it means still open. The fields the probe knows nothing of, such as the stalls
// and the rate, keep their values.
void HandlerReport::TakeFrom(const HandlerProbe& probe)
{
    totals = probe.Read();
    parseComplete = probe.CompleteParses();
    parseIncomplete = probe.IncompleteParses();
    parseRejected = probe.RejectedParses();
    receiveTimes = probe.ReceiveTimes();
    losses.clear();
    for (const HandlerProbe::Loss& loss : probe.Losses()) losses.push_back({loss.lost, loss.back});
}

}  // namespace fpdconn
