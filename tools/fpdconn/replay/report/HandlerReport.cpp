#include "replay/report/HandlerReport.h"

#include "text/FixedText.h"

namespace fpdconn {

namespace {

double Micros(std::chrono::nanoseconds duration) { return duration.count() / 1e3; }

std::string TimesJson(const LatencyHistogram& times)
{
    return "{\"calls\":" + std::to_string(times.Count()) + ",\"p50_us\":" + Fixed(Micros(times.Quantile(0.5)), 3) +
           ",\"p99_us\":" + Fixed(Micros(times.Quantile(0.99)), 3) + ",\"max_us\":" + Fixed(Micros(times.Max()), 3) +
           "}";
}

std::string WindowsJson(const std::vector<Window>& windows)
{
    std::string json = "[";
    for (const Window& window : windows) {
        if (json.size() > 1) json += ",";
        json += "[" + Fixed(window.begin, 3) + "," + (window.end < 0 ? std::string("null") : Fixed(window.end, 3)) + "]";
    }
    return json + "]";
}

void PrintTimes(std::FILE* out, const char* name, const LatencyHistogram& times)
{
    std::fprintf(out, "  %-17s%llu calls, p50 %.1f us, p99 %.1f us, max %.1f us\n", name,
                 static_cast<unsigned long long>(times.Count()), Micros(times.Quantile(0.5)),
                 Micros(times.Quantile(0.99)), Micros(times.Max()));
}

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

double HandlerReport::BudgetPerPacket() const
{
    if (totals.packets == 0 || bytesPerSecond <= 0) return 0;
    return static_cast<double>(totals.bytes) / totals.packets / bytesPerSecond;
}

double HandlerReport::Load() const
{
    const double streamSeconds = bytesPerSecond > 0 ? (totals.bytes + totals.dropped) / bytesPerSecond : 0;
    const double busySeconds = std::chrono::duration<double>(totals.busy).count();
    return streamSeconds > 0 ? busySeconds / streamSeconds : 0;
}

void HandlerReport::PrintSummary(std::FILE* out) const
{
    std::fprintf(out, "Handler: %s\n", handler.c_str());
    std::fprintf(out, "  run              %.1f s, judged at %.1f Mbytes/s\n", seconds, bytesPerSecond / 1e6);
    std::fprintf(out, "  delivered        %llu packets, %llu bytes\n", static_cast<unsigned long long>(totals.packets),
                 static_cast<unsigned long long>(totals.bytes));
    std::fprintf(out, "  dropped          %llu bytes where no packet began, %llu resyncs\n",
                 static_cast<unsigned long long>(totals.dropped), static_cast<unsigned long long>(totals.resyncs));
    std::fprintf(out, "  incomplete       %llu offers of a packet not yet whole\n",
                 static_cast<unsigned long long>(totals.incompleteOffers));
    PrintTimes(out, "ParsePacket", parseTimes);
    PrintTimes(out, "OnPacketReceived", receiveTimes);
    if (totals.packets > 0)
        std::fprintf(out, "  budget           %.1f us per packet of the mean %.0f bytes; load %.2f\n",
                     BudgetPerPacket() * 1e6, static_cast<double>(totals.bytes) / totals.packets, Load());
    if (ringFillMax)
        std::fprintf(out, "  ring             at most %.2f MiB of 16 MiB filled (estimated)\n", *ringFillMax / 1048576.0);
    PrintWindows(out, "loss windows", losses);
    PrintWindows(out, "host stalls", stalls);
    if (shortReads) std::fprintf(out, "  short reads      every FT_Read at most %u bytes\n", *shortReads);
    if (TooSlow())
        std::fprintf(out,
                     "TOO SLOW: the handler needs %.2f times the time the stream allows at %.1f Mbytes/s; "
                     "the ring fills and the detector is held off\n",
                     Load(), bytesPerSecond / 1e6);
    else if (totals.packets > 0)
        std::fprintf(out, "The handler keeps up at %.1f Mbytes/s (load %.2f)\n", bytesPerSecond / 1e6, Load());
}

std::string HandlerReport::Json() const
{
    return "{\"packets\":" + std::to_string(totals.packets) + ",\"bytes\":" + std::to_string(totals.bytes) +
           ",\"dropped_bytes\":" + std::to_string(totals.dropped) + ",\"resyncs\":" + std::to_string(totals.resyncs) +
           ",\"incomplete_offers\":" + std::to_string(totals.incompleteOffers) +
           ",\"parse\":" + TimesJson(parseTimes) + ",\"receive\":" + TimesJson(receiveTimes) +
           ",\"budget_us_per_packet\":" + Fixed(BudgetPerPacket() * 1e6, 3) + ",\"load\":" + Fixed(Load(), 3) +
           ",\"too_slow\":" + (TooSlow() ? "true" : "false") + ",\"rate_MBps\":" + Fixed(bytesPerSecond / 1e6, 3) +
           ",\"ring_fill_max_bytes\":" + (ringFillMax ? std::to_string(*ringFillMax) : std::string("null")) +
           ",\"loss_windows\":" + WindowsJson(losses) + ",\"stalls\":" + WindowsJson(stalls) +
           ",\"short_reads\":" + (shortReads ? std::to_string(*shortReads) : std::string("null")) +
           ",\"seconds\":" + Fixed(seconds, 3) + "}";
}

void HandlerReport::TakeFrom(const HandlerProbe& probe)
{
    totals = probe.Read();
    parseTimes = probe.ParseTimes();
    receiveTimes = probe.ReceiveTimes();
    losses.clear();
    for (const HandlerProbe::Loss& loss : probe.Losses()) losses.push_back({loss.lost, loss.back});
}

}  // namespace fpdconn
