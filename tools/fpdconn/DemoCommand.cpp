// `fpdconn demo`: a simulated FT232H detector streams sample frames through the module, and is
// unplugged and replugged once mid-run so that the module's loss detection and reconnect show.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "Commands.h"
#include "demo/ConnectedTime.h"
#include "connection/Connection.h"
#include "demo/DemoReport.h"
#include "handler/HandlerLibrary.h"
#include "replay/probe/HandlerProbe.h"
#include "replay/report/HandlerReport.h"
#include "replay/report/LossWindow.h"
#include "replay/report/RingFill.h"
#include "connection/SimDetector.h"
#include "demo/StatusLine.h"
#include "connection/StopSignal.h"
#include "connection/Stopwatch.h"
#include "sample/SamplePacketHandler.h"

namespace fpdconn {

namespace {

constexpr auto kStatusInterval = std::chrono::milliseconds(100);
// Past this many, gaps are only counted: a broken stream would flood the output.
constexpr uint64_t kGapLinesShown = 10;
// A run that ends while the module is reopening the replugged detector waits this much longer for
// it, so that the reconnect is seen on a slow machine too.
constexpr double kReconnectGraceSeconds = 5;

std::string Stamp(const Stopwatch& clock)
{
    char text[32];
    std::snprintf(text, sizeof text, "[%5.1f s] ", clock.Seconds());
    return text;
}

const char* StateText(int state, bool plugged)
{
    if (state == CONN_STATE_CONNECTED) return plugged ? "connected" : "connected, detector unplugged";
    if (state == CONN_STATE_LOST) return plugged ? "lost, detector back, reopening" : "lost";
    return "closed";
}

std::string StatusText(double seconds, double rateMBps, const sample::SamplePacketHandler::Counts& counts,
                       const char* state)
{
    char text[160];
    std::snprintf(text, sizeof text, "%5.1f s  %6.1f Mbytes/s  frames %llu  corrupt %llu  gaps %llu  %s", seconds,
                  rateMBps, static_cast<unsigned long long>(counts.frames),
                  static_cast<unsigned long long>(counts.corrupt), static_cast<unsigned long long>(counts.gaps), state);
    return text;
}

// The status line's figures for a kit's handler, of which only the probe knows anything.
sample::SamplePacketHandler::Counts ProbeCounts(const HandlerProbe& probe)
{
    const HandlerProbe::Totals totals = probe.Read();
    sample::SamplePacketHandler::Counts counts;
    counts.frames = totals.packets;
    counts.bytes = totals.bytes;
    return counts;
}

// The end of a run with a kit's handler: its report instead of the frame checks, which only the
// sample handler can make. Passes when packets came.
int ReportHandler(const DemoOptions& options, const HandlerProbe& probe, const RingFill& ring, double seconds,
                  bool interrupted)
{
    HandlerReport report;
    report.handler = options.handler;
    report.TakeFrom(probe);
    report.seconds = seconds;
    report.bytesPerSecond = options.rateMBps * 1e6;
    report.ringFillMax = ring.Highest();
    report.PrintSummary(stdout);
    if (options.json) std::printf("%s\n", report.Json().c_str());
    if (interrupted) return kExitInterrupted;
    return report.totals.packets > 0 ? kExitOk : kExitFailure;
}

}  // namespace

int RunDemo(const DemoOptions& options)
{
    // Started before anything that may use it from another thread.
    const Stopwatch clock;
    const StopSignal stop;
    d2xx::sim::SimBus::Instance().Activate();
    SimDetector detector;
    LossWindow loss;
    ConnectedTime connected;
    StatusLine status(stdout);
    std::atomic<uint64_t> gapsOutside{0};
    std::atomic<uint64_t> gapLines{0};
    std::optional<HandlerLibrary> library;
    if (!options.handler.empty()) library.emplace(options.handler);
    std::optional<RingFill> ring;

    sample::SamplePacketHandler handler(sample::SamplePacketHandler::Hooks{
        [&](uint32_t expected, uint32_t received) {
            const bool inside = loss.Covers(expected, received);
            if (!inside) gapsOutside.fetch_add(1, std::memory_order_relaxed);
            if (gapLines.fetch_add(1, std::memory_order_relaxed) >= kGapLinesShown) return;
            status.Print(Stamp(clock) + "sequence gap: frame " + std::to_string(received) + " where " +
                         std::to_string(expected) + " was due, " +
                         (inside ? "inside the loss window" : "OUTSIDE a loss window"));
        },
        {},
    });
    // In front of whichever handler runs: the kit's, whose packets only it understands, or the
    // sample handler, which checks every frame.
    HandlerProbe probe(library ? library->Handler() : static_cast<IFpdPacketHandler&>(handler), [&](int32_t state) {
        if (state == CONN_STATE_CONNECTED) {
            if (ring) ring->Emptied();
            loss.End(detector.Frames().Producing());
            connected.Connected();
            status.Print(Stamp(clock) + "the module reopened the detector (CONN_STATE_CONNECTED)");
        } else {
            connected.Disconnected();
            status.Print(Stamp(clock) + "the module noticed the loss (CONN_STATE_LOST)");
        }
    });
    ring.emplace(detector.Device(), probe);

    Connection connection = CreateConnection();
    const int opened = OpenBySerial(*connection, SimDetector::kSerial, options.logDir, &probe);
    if (opened != CONN_OK) {
        std::fprintf(stderr, "fpdconn demo: opening the simulated detector failed: %s\n", DescribeStatus(opened).c_str());
        return kExitFailure;
    }
    connected.Connected();
    char opening[128];
    std::snprintf(opening, sizeof opening, "opened simulated detector %s, which streams frames at %g Mbytes/s",
                  SimDetector::kSerial, options.rateMBps);
    status.Print(Stamp(clock) + opening);

    d2xx::sim::SimDevice& device = detector.Device();
    detector.StreamFrames(options.rateMBps);

    const double replugAt = options.unplugAt + options.replugAfter;
    bool unplugged = false;
    bool replugged = false;
    RateMeter rate;
    const auto running = [&](double now) {
        if (stop.Requested()) return false;
        const bool reopening = replugged && !loss.Duration();
        return now < options.seconds || (reopening && now < options.seconds + kReconnectGraceSeconds);
    };
    for (double now = clock.Seconds(); running(now); now = clock.Seconds()) {
        if (!unplugged && now >= options.unplugAt) {
            loss.Begin();
            ring->Unplugging();
            device.Unplug();
            unplugged = true;
            status.Print(Stamp(clock) + "unplugged the detector");
        }
        if (unplugged && !replugged && now >= replugAt) {
            device.Replug();
            replugged = true;
            status.Print(Stamp(clock) + "replugged the detector");
        }
        ring->Now();
        const sample::SamplePacketHandler::Counts counts = library ? ProbeCounts(probe) : handler.Read();
        status.Show(StatusText(now, rate.MBps(counts.bytes, now), counts,
                               StateText(connection->GetState(), device.IsPlugged())));
        std::this_thread::sleep_for(kStatusInterval);
    }

    if (stop.Requested()) status.Print(Stamp(clock) + "interrupted: closing the connection");
    device.StopSource();
    DemoReport report;
    report.seconds = clock.Seconds();
    connected.Disconnected();
    connection->Close();  // no more deliveries after this
    status.Finish();

    if (library) return ReportHandler(options, probe, *ring, clock.Seconds(), stop.Requested());
    report.counts = handler.Read();
    report.gapsOutsideLoss = gapsOutside.load(std::memory_order_relaxed);
    report.connectedSeconds = connected.Seconds();
    if (const auto outage = loss.Duration()) report.outageSeconds = std::chrono::duration<double>(*outage).count();
    report.logFile = (options.logDir.empty() ? std::string(".") : options.logDir) + "/ConnUSBfifo.log";
    report.PrintSummary(stdout);
    if (options.json) std::printf("%s\n", report.Json().c_str());
    if (stop.Requested()) return kExitInterrupted;
    return report.Passed() ? kExitOk : kExitFailure;
}

}  // namespace fpdconn
