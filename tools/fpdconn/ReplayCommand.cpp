// `fpdconn replay`: plays a capture through the simulated bus and the whole module (Open, the
// receive worker, the ring, the dispatcher) into a handler, with faults on demand, and reports
// what the handler did.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "Commands.h"
#include "connection/Connection.h"
#include "handler/HandlerLibrary.h"
#include "replay/probe/HandlerProbe.h"
#include "replay/report/HandlerReport.h"
#include "replay/report/ReplayEvents.h"
#include "replay/report/RingFill.h"
#include "connection/SimDetector.h"
#include "demo/StatusLine.h"
#include "connection/StopSignal.h"
#include "connection/Stopwatch.h"
#include "replay/timeline/ReplayTimeline.h"
#include "replay/timeline/Timeline.h"
#include "replay/timeline/TimelineSampler.h"
#include "sample/SamplePacketHandler.h"

namespace fpdconn {

namespace {

constexpr auto kStatusInterval = std::chrono::milliseconds(100);
// Once the capture is played and the driver's queue is empty, the run ends when the handler has
// consumed everything or has taken nothing more for this long (it waits for a packet that never
// completes, say).
constexpr double kIdleSeconds = 0.5;
// However the handler fares, a run ends this long after the time the replay should take.
constexpr double kOvertimeFactor = 4;
constexpr double kOvertimeSeconds = 10;

// "0.61 s", "40 Mbytes/s".
std::string Figure(double value, const char* unit)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.3g %s", value, unit);
    return text;
}

const char* StateText(int state, bool plugged)
{
    if (state == CONN_STATE_CONNECTED) return plugged ? "connected" : "connected, detector unplugged";
    if (state == CONN_STATE_LOST) return plugged ? "lost, detector back, reopening" : "lost";
    return "closed";
}

}  // namespace

int RunReplay(const ReplayOptions& options)
{
    const StopSignal stop;
    d2xx::sim::SimBus& bus = d2xx::sim::SimBus::Instance();
    bus.Activate();
    SimDetector detector;
    d2xx::sim::SimDevice& device = detector.Device();

    std::optional<HandlerLibrary> library;
    if (!options.handler.empty()) library.emplace(options.handler);
    sample::SamplePacketHandler sampleHandler;
    IFpdPacketHandler& handler = library ? library->Handler() : sampleHandler;

    const Stopwatch clock;
    std::optional<RingFill> ring;
    HandlerProbe probe(handler, [&ring](int32_t state) {
        if (state == CONN_STATE_CONNECTED && ring) ring->Emptied();
    });
    ring.emplace(device, probe);

    Connection connection = CreateConnection();
    const int opened = OpenBySerial(*connection, SimDetector::kSerial, options.logDir, &probe);
    if (opened != CONN_OK) {
        std::fprintf(stderr, "fpdconn replay: opening the simulated detector failed: %s\n",
                     DescribeStatus(opened).c_str());
        return kExitFailure;
    }
    if (options.shortReads) bus.InjectFault(d2xx::sim::Fn::Read, {FT_OK, *options.shortReads}, 0, 0);

    // Without --rate each block comes when it came in the capture; a raw file has no times, and
    // its blocks come at the rate (kRawReplayMBps without one).
    d2xx::sim::ReplayOptions replay;
    replay.bytesPerSecond = options.rateMBps.value_or(0) * 1e6;
    replay.loops = options.loops;
    replay.rawBytesPerSecond = options.rateMBps.value_or(kRawReplayMBps) * 1e6;
    const d2xx::sim::ReplayInfo info = device.StartReplay(options.file, replay);
    const double recordedRate = info.raw                                ? replay.rawBytesPerSecond
                                : info.recordedBytesPerSecond > 0       ? info.recordedBytesPerSecond
                                : info.seconds > 0                      ? info.bytes / info.seconds
                                                                        : kRawReplayMBps * 1e6;
    const double rate = options.rateMBps ? replay.bytesPerSecond : recordedRate;
    const double expectedSeconds = info.bytes * static_cast<double>(options.loops) / rate;
    const double deadline = expectedSeconds * kOvertimeFactor + kOvertimeSeconds;

    StatusLine status(stdout);
    status.Print("replaying " + options.file + (info.raw ? " (raw bytes)" : " from " + info.serialNumber) + ": " +
                 std::to_string(info.bytes) + " bytes in " + std::to_string(info.blocks) + " blocks, " +
                 std::to_string(options.loops) + (options.loops == 1 ? " pass, " : " passes, ") +
                 (options.rateMBps ? "at " + Figure(*options.rateMBps, "Mbytes/s") : std::string("as recorded")) +
                 "; opened the simulated detector");

    HandlerReport report;
    report.handler = library ? options.handler : "the sample handler";
    report.bytesPerSecond = rate;
    report.shortReads = options.shortReads;
    std::optional<TimelineSampler> sampler;
    ReplayEvents events;  // for the timeline
    if (!options.timeline.empty())
        sampler.emplace([&] {
            const HandlerProbe::Totals totals = probe.Read();
            const HandlerProbe::Longest longest = probe.TakeLongest();
            return TimelineSampler::Reading{clock.Seconds(), totals.bytes, totals.dropped,
                                            ring->Estimate(), longest.parse, longest.receive};
        });
    std::optional<double> unpluggedAt;
    bool replugged = false;
    bool stalled = false;
    uint64_t lastConsumed = 0;
    double lastProgress = 0;
    for (double now = clock.Seconds(); !stop.Requested() && now < deadline; now = clock.Seconds()) {
        if (options.unplugAt && !unpluggedAt && now >= *options.unplugAt) {
            ring->Unplugging();
            device.Unplug();
            unpluggedAt = now;
            events.losses.push_back({now, -1, -1, -1});
            status.Print("unplugged the detector at " + Figure(now, "s"));
        }
        if (unpluggedAt && !replugged && now >= *unpluggedAt + options.replugAfter) {
            device.Replug();
            replugged = true;
            events.losses.back().replugged = now;
            status.Print("replugged the detector at " + Figure(now, "s"));
        }
        if (options.stallAt && !stalled && now >= *options.stallAt) {
            bus.StallHost(std::chrono::milliseconds(options.stallMs));
            stalled = true;
            report.stalls.push_back({now, now + options.stallMs / 1e3});
            events.stalls.push_back({now, now + options.stallMs / 1e3});
            status.Print("the host stops reading at " + Figure(now, "s") + " for " + std::to_string(options.stallMs) + " ms");
        }

        const HandlerProbe::Totals totals = probe.Read();
        const uint64_t consumed = totals.bytes + totals.dropped;
        const uint64_t fill = ring->Now();
        if (consumed != lastConsumed) lastProgress = now;
        lastConsumed = consumed;

        char line[160];
        std::snprintf(line, sizeof line, "%5.1f s  packets %llu  dropped %llu  ring %.1f MiB  %s", now,
                      static_cast<unsigned long long>(totals.packets), static_cast<unsigned long long>(totals.dropped),
                      fill / 1048576.0, StateText(connection->GetState(), device.IsPlugged()));
        status.Show(line);

        const bool played = device.ReplayDone() && device.QueuedBytes() == 0 &&
                            connection->GetState() == CONN_STATE_CONNECTED &&
                            (!options.unplugAt || replugged);
        if (played && (fill == 0 || now - lastProgress >= kIdleSeconds)) break;
        std::this_thread::sleep_for(kStatusInterval);
    }
    if (stop.Requested()) status.Print("interrupted: closing the connection");
    else if (clock.Seconds() >= deadline) status.Print("the replay did not finish in time: closing the connection");

    report.seconds = clock.Seconds();
    std::vector<TimelineBucket> buckets;
    if (sampler) buckets = sampler->Finish();
    device.StopSource();
    connection->Close();  // no more callbacks after this
    status.Finish();

    report.TakeFrom(probe);
    report.ringFillMax = ring->Highest();
    // From the unplug, which the tool knows, rather than from the module's notice of it.
    for (Window& loss : report.losses)
        if (unpluggedAt && *unpluggedAt <= loss.begin) loss.begin = *unpluggedAt;
    report.PrintSummary(stdout);
    if (!options.timeline.empty()) {
        // The module's notices of each loss, as the handler heard them; a loss the tool did not
        // make stands on its own.
        const std::vector<HandlerProbe::Loss> notices = probe.Losses();
        for (std::size_t i = 0; i < notices.size(); ++i) {
            if (i == events.losses.size()) events.losses.push_back({-1, -1, -1, -1});
            events.losses[i].lostReported = notices[i].lost;
            events.losses[i].connectedReported = notices[i].back;
        }
        const std::string svg = TimelineSvg(ReplayTimeline(options, report, events, std::move(buckets)));
        if (!WriteTextFile(options.timeline, svg)) {
            std::fprintf(stderr, "fpdconn replay: writing %s failed\n", options.timeline.c_str());
            return kExitFailure;
        }
        std::printf("timeline: %s\n", options.timeline.c_str());
    }
    if (options.json) std::printf("%s\n", report.Json().c_str());
    return stop.Requested() ? kExitInterrupted : kExitOk;
}

}  // namespace fpdconn
