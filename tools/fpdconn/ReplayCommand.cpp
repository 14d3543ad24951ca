// `fpdconn replay`: plays a capture through the simulated bus and the whole module (Open, the
// receive worker, the ring, the dispatcher) into a handler, with faults on demand, and reports
// what the handler did, where every byte went, and a verdict with its exit status.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Commands.h"
#include "connection/Connection.h"
#include "handler/HandlerLibrary.h"
#include "replay/probe/HandlerProbe.h"
#include "replay/report/ReplayReport.h"
#include "replay/report/RingFill.h"
#include "replay/report/StreamOffsets.h"
#include "connection/SimDetector.h"
#include "demo/StatusLine.h"
#include "connection/StopSignal.h"
#include "connection/Stopwatch.h"
#include "replay/timeline/ReplayTimeline.h"
#include "replay/timeline/Timeline.h"
#include "replay/timeline/TimelineSampler.h"
#include "sample/SamplePacketHandler.h"
#include "text/FixedText.h"
#include "text/TextFile.h"

namespace fpdconn {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kStatusInterval = std::chrono::milliseconds(100);
// Once the capture is played and the driver's queue is empty, the run ends when the handler has
// consumed everything or has taken nothing more for this long (it waits for a packet that never
// completes, say).
constexpr double kIdleSeconds = 0.5;
// Without --timeout a run ends this long after the time the replay should take.
constexpr double kOvertimeFactor = 4;
// The fixed part leaves a short capture time for opening, a reconnect and the idle wait, which the
// factor alone would not.
constexpr double kOvertimeSeconds = 10;
// --find-limit: the rate doubles or halves at most this often, then the bracket is halved (in
// ratio) until its ends are this close.
constexpr int kMaxRateSteps = 10;
constexpr double kLimitPrecision = 1.05;

// "0.61 s", "40 Mbytes/s".
std::string Figure(double value, const char* unit) { return Significant(value) + " " + unit; }

// The state is the module's view and `plugged` the simulated device's. They differ between an
// unplug and the module noticing it, and between a replug and the reopening.
const char* StateText(int state, bool plugged)
{
    if (state == CONN_STATE_CONNECTED) return plugged ? "connected" : "connected, detector unplugged";
    if (state == CONN_STATE_LOST) return plugged ? "lost, detector back, reopening" : "lost";
    return "closed";
}

double Between(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

d2xx::sim::StreamEdit::Kind EditKind(DataFault::Kind kind)
{
    switch (kind) {
    case DataFault::Kind::Flip: return d2xx::sim::StreamEdit::Kind::Flip;
    case DataFault::Kind::Cut: return d2xx::sim::StreamEdit::Kind::Cut;
    // Garbage is the default, so that every path returns a value.
    default: return d2xx::sim::StreamEdit::Kind::Garbage;
    }
}

// The bytes the cuts take out of a stream of `streamBytes`, each byte once however the cuts overlap.
uint64_t CutBytes(const std::vector<DataFault>& faults, uint64_t streamBytes)
{
    // Half-open spans, clipped to the stream's end; a cut that starts at or past the end takes
    // nothing.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const DataFault& fault : faults)
        if (fault.kind == DataFault::Kind::Cut && fault.offset < streamBytes)
            spans.push_back({fault.offset, std::min(fault.offset + fault.length, streamBytes)});
    // Sorted by start, so that one running end, `reached`, is enough to detect overlaps.
    std::sort(spans.begin(), spans.end());
    uint64_t cut = 0;
    uint64_t reached = 0;
    for (const auto& [from, to] : spans) {
        // Cuts 10:20 and 15:30 give the spans 10 to 30 and 15 to 45. The first adds 20, the second
        // begins at 30 and adds 15, which makes 35.
        const uint64_t begin = std::max(from, reached);
        if (to > begin) cut += to - begin;
        // The maximum, because a span lying inside an earlier one must not move the end back.
        reached = std::max(reached, to);
    }
    return cut;
}

// The handler the runs go through, and what is said of it.
struct Subject {
    // Borrowed: the handler must outlive the runs. The trials of a limit search all go through the
    // same one, so state it keeps carries over from run to run.
    IFpdPacketHandler& handler;
    std::string name;
};

// What a run is asked to write besides its report.
struct Outputs {
    StatusLine* status = nullptr;  // none: quiet
    std::vector<TimelineBucket>* timeline = nullptr;  // its buckets, in stream time
    std::vector<std::string>* packets = nullptr;  // one JSON line per packet claimed
};

// The interruption is kept beside the report because it overrides the verdict's exit status.
struct Trial {
    ReplayReport report;
    bool interrupted = false;
};

// One replay of the capture at `rateMBps` (none: as recorded), from Open to Close.
Trial Play(const ReplayOptions& options, const std::optional<double>& rateMBps, const Subject& subject,
           const StopSignal& stop, const Outputs& out)
{
    d2xx::sim::SimBus& bus = d2xx::sim::SimBus::Instance();
    // A new detector for each run, so a trial of the limit search does not continue on the
    // previous one's device.
    SimDetector detector;
    d2xx::sim::SimDevice& device = detector.Device();

    std::vector<std::pair<uint64_t, uint64_t>> cuts;
    for (const DataFault& fault : options.dataFaults)
        if (fault.kind == DataFault::Kind::Cut) cuts.push_back({fault.offset, fault.length});
    // Told of the cuts here and of unplugs and reconnects during the run, so that a packet's
    // position among the bytes the host received can be turned into its offset in the stream.
    StreamOffsets offsets(cuts);

    const Stopwatch clock;
    // The probe's callback uses the ring and the ring needs the probe, so the ring is declared
    // first and filled in after the probe exists. The callback checks for it.
    std::optional<RingFill> ring;
    HandlerProbe probe(subject.handler, [&](int32_t state) {
        // Only a reconnect needs action here; the times of the losses are read from the probe
        // after the run.
        if (state != CONN_STATE_CONNECTED) return;
        if (ring) ring->Emptied();
        offsets.Reconnected(device.DiscardedBytes());
    });
    ring.emplace(device, probe);
    // Switched on before Open, so that the log misses no packet.
    if (out.packets) probe.LogPackets();

    Trial trial;
    ReplayReport& report = trial.report;
    report.file = options.file;
    report.handlerArg = options.handlerArg;
    report.handler.handler = subject.name;
    report.handler.shortReads = options.shortReads;

    Connection connection = CreateConnection();
    // Opened before the replay starts, so that the stream's first bytes already have a reader.
    const int opened = OpenBySerial(*connection, SimDetector::kSerial, options.logDir, &probe);
    if (opened != CONN_OK) throw std::runtime_error("opening the simulated detector failed: " + DescribeStatus(opened));
    if (options.shortReads) bus.InjectFault(d2xx::sim::Fn::Read, {FT_OK, *options.shortReads}, 0, 0);

    // Without --rate each block comes when it came in the capture; a raw file has no times, and
    // its blocks come at the rate (kRawReplayMBps without one).
    d2xx::sim::ReplayOptions replay;
    // Zero stands for no rate asked. Rates are in units of 1e6 bytes, so 40 becomes 40,000,000
    // bytes per second.
    replay.bytesPerSecond = rateMBps.value_or(0) * 1e6;
    replay.loops = options.loops;
    replay.rawBytesPerSecond = rateMBps.value_or(kRawReplayMBps) * 1e6;
    for (const DataFault& fault : options.dataFaults) {
        replay.edits.push_back({EditKind(fault.kind), fault.offset, fault.length});
        // One mark for each fault, in the same order: marks[i] is later read as the time of
        // dataFaults[i].
        replay.marks.push_back(fault.offset);
    }
    const d2xx::sim::ReplayInfo info = device.StartReplay(options.file, replay);
    // The rate the handler is judged at: asked for, else the one in the capture's header, else the
    // capture's bytes over its recorded time.
    const double recordedRate = info.raw                          ? replay.rawBytesPerSecond
                                : info.recordedBytesPerSecond > 0 ? info.recordedBytesPerSecond
                                : info.seconds > 0                ? info.bytes / info.seconds
                                                                  : kRawReplayMBps * 1e6;
    const double rate = rateMBps ? replay.bytesPerSecond : recordedRate;
    // For example, 100,000,000 bytes in 2 passes at 40,000,000 bytes per second should take 5 s,
    // which gives a default time-out of 5 * 4 + 10 = 30 s.
    const double expectedSeconds = info.bytes * static_cast<double>(options.loops) / rate;
    report.timeoutSeconds = options.timeoutSeconds.value_or(expectedSeconds * kOvertimeFactor + kOvertimeSeconds);
    report.handler.bytesPerSecond = rate;
    report.injectedLoss = options.unplugAt.has_value();

    const auto say = [&](const std::string& line) {
        if (out.status) out.status->Print(line);
    };
    say("replaying " + options.file + (info.raw ? " (raw bytes)" : " from " + info.serialNumber) + ": " +
        std::to_string(info.bytes) + " bytes in " + std::to_string(info.blocks) + " blocks, " +
        std::to_string(options.loops) + (options.loops == 1 ? " pass, " : " passes, ") +
        (rateMBps ? "at " + Figure(*rateMBps, "Mbytes/s") : std::string("as recorded")) +
        "; opened the simulated detector");

    // Faults come at stream times: seconds from the stream's first byte.
    std::optional<SteadyClock::time_point> first;
    // The time the unplug really happened, not the one asked for; the replug delay counts from
    // here.
    std::optional<double> unpluggedAt;
    bool replugged = false;
    bool stalled = false;
    bool ended = false;
    uint64_t lastConsumed = 0;
    double lastProgress = 0;
    double lastSample = 0;
    double nextSample = 0;
    // Sampled on a thread of its own every few milliseconds, so that a short stall shows; in the
    // run's time, moved to the stream's once the run is over.
    std::optional<TimelineSampler> sampler;
    if (out.timeline)
        sampler.emplace([&] {
            const HandlerProbe::Totals totals = probe.Read();
            const HandlerProbe::Longest longest = probe.TakeLongest();
            return TimelineSampler::Reading{clock.Seconds(), totals.bytes, totals.dropped, ring->Estimate(),
                                            longest.parse, longest.receive};
        });
    // Three ways out: a stop request, the time-out, or the break below, which alone sets `ended`.
    for (double now = clock.Seconds(); !stop.Requested() && now < report.timeoutSeconds; now = clock.Seconds()) {
        if (!first) {
            // The start of the first pass is the origin of stream time. Until it is known no fault
            // can be due.
            const d2xx::sim::ReplayProgress progress = device.Progress();
            if (!progress.passesBegun.empty()) first = progress.passesBegun.front();
        }
        const double streamNow = first ? Between(*first, SteadyClock::now()) : -1;
        if (first && options.unplugAt && !unpluggedAt && streamNow >= *options.unplugAt) {
            // The ring is told before the device goes. Afterwards, bytes played less those
            // discarded and queued are what the host has read: 5000 played, 300 discarded and none
            // queued give 4700.
            ring->Unplugging();
            device.Unplug();
            // The driver's queue is empty now and the host reads nothing until the module reopens.
            offsets.Unplugged(device.SourceBytes() - device.DiscardedBytes() - device.QueuedBytes());
            unpluggedAt = streamNow;
            say("unplugged the detector at " + Figure(streamNow, "s") + " of the stream");
        }
        // Compared with the same `streamNow` as the unplug, so a delay of 0 replugs in this very
        // pass.
        if (unpluggedAt && !replugged && streamNow >= *unpluggedAt + options.replugAfter) {
            device.Replug();
            replugged = true;
            // The two -1 are the times at which the module reports the loss and the reconnect,
            // filled in from the probe after the run.
            report.events.losses.push_back({*unpluggedAt, -1, streamNow, -1});
            say("replugged the detector at " + Figure(streamNow, "s"));
        }
        if (first && options.stallAt && !stalled && streamNow >= *options.stallAt) {
            bus.StallHost(std::chrono::milliseconds(options.stallMs));
            stalled = true;
            // The end is the planned one: a stall of 200 ms begun at 3.0 s is noted as 3.0 to 3.2
            // s.
            report.events.stalls.push_back({streamNow, streamNow + options.stallMs / 1e3});
            say("the host stops reading at " + Figure(streamNow, "s") + " for " + std::to_string(options.stallMs) +
                " ms");
        }

        // Faults are checked on every pass of the loop, the figures and the end of the run only at
        // each sample.
        if (now >= nextSample) {
            nextSample = now + std::chrono::duration<double>(kStatusInterval).count();
            const HandlerProbe::Totals totals = probe.Read();
            // Dropped bytes count as consumed, so a handler whose packets are being dropped is not
            // taken for an idle one.
            const uint64_t consumed = totals.bytes + totals.dropped;
            const uint64_t fill = ring->Now();
            const double interval = now - lastSample;
            // The whole interval since the last sample is charged to what this sample sees, so the
            // figure is only as fine as the sampling, about 0.1 s.
            if (fill >= ReplayReport::kRingFullBytes) report.ringFullSeconds += interval;
            if (consumed != lastConsumed) lastProgress = now;
            lastConsumed = consumed;
            lastSample = now;
            if (out.status) {
                char line[160];
                std::snprintf(line, sizeof line, "%5.1f s  packets %llu  dropped %llu  ring %.1f MiB  %s", now,
                              static_cast<unsigned long long>(totals.packets),
                              static_cast<unsigned long long>(totals.dropped), fill / 1048576.0,
                              StateText(connection->GetState(), device.IsPlugged()));
                out.status->Show(line);
            }
            // When an unplug was asked for, the run must get past the replug and be connected
            // again. Otherwise the empty queue during the outage would look like the end. An
            // unplug time beyond the capture's end therefore keeps the run going until it comes.
            const bool played = device.ReplayDone() && device.QueuedBytes() == 0 &&
                                connection->GetState() == CONN_STATE_CONNECTED && (!options.unplugAt || replugged);
            // An empty ring ends the run at once. With bytes left in it, progress last seen at
            // 12.0 s ends the run at the first sample from 12.5 s on.
            if (played && (fill == 0 || now - lastProgress >= kIdleSeconds)) {
                ended = true;
                break;
            }
        }
        // Until the next sample, or the next fault if it is sooner; the stream's start is watched closely.
        double wake = nextSample;
        // Polls every millisecond, so that a fault due soon after the first byte is not late by a
        // whole sample interval.
        if (!first) wake = std::min(wake, now + 0.001);
        // Moves a stream time to the run's clock: at run time 5.0 s and stream time 4.2 s, a fault
        // due at 4.25 s wakes the loop at 5.05 s.
        const auto streamToRun = [&](double streamSeconds) { return now + (streamSeconds - streamNow); };
        if (first && options.unplugAt && !unpluggedAt) wake = std::min(wake, streamToRun(*options.unplugAt));
        if (unpluggedAt && !replugged) wake = std::min(wake, streamToRun(*unpluggedAt + options.replugAfter));
        if (first && options.stallAt && !stalled) wake = std::min(wake, streamToRun(*options.stallAt));
        // A wake time already past means no sleep, and the loop goes round again at once.
        if (wake > now) std::this_thread::sleep_for(std::chrono::duration<double>(wake - now));
    }
    trial.interrupted = stop.Requested();
    // An interruption is not reported as a time-out as well. A stop request that comes just after
    // the break leaves the run both finished and interrupted.
    report.timedOut = !ended && !trial.interrupted;
    report.finished = ended;
    if (trial.interrupted)
        say("interrupted: closing the connection");
    else if (report.timedOut)
        say("the replay did not finish in its time-out of " + Figure(report.timeoutSeconds, "s") +
            ": closing the connection");

    // Taken before the closing, whose time does not belong to the run.
    report.runSeconds = clock.Seconds();
    // With 12.0 s run and the first byte 11.5 s ago the stream began at 0.5 s, so a bucket
    // starting at 2.0 s moves to 1.5 s, and one starting at 0 becomes negative.
    const double streamBegunAt = first ? report.runSeconds - Between(*first, SteadyClock::now()) : 0;
    if (sampler) {
        *out.timeline = sampler->Finish();
        for (TimelineBucket& bucket : *out.timeline) {
            bucket.begin -= streamBegunAt;
            bucket.end -= streamBegunAt;
        }
    }
    // The source stops first, so that no new bytes are played while the connection closes.
    device.StopSource();
    connection->Close();  // no more callbacks after this
    if (out.status) out.status->Finish();

    HandlerReport& handler = report.handler;
    // Read after Close, when no callback can change the probe's figures any more.
    handler.TakeFrom(probe);
    handler.seconds = report.runSeconds;
    handler.ringFillMax = ring->Highest();

    // Times from the stream's first byte.
    const d2xx::sim::ReplayProgress progress = device.Progress();
    // If no byte ever came, times count from the probe's start instead.
    const SteadyClock::time_point origin = first.value_or(probe.Start());
    // Negative when the probe started before the stream. Started 0.3 s earlier, it gives -0.3, and
    // a loss the probe noted at 4.35 s becomes 4.05 s.
    const double probeToStream = Between(origin, probe.Start());
    report.streamSeconds = Between(origin, progress.done.value_or(SteadyClock::now()));
    const std::vector<HandlerProbe::Loss> notices = probe.Losses();
    // An unplug the run did not live to replug has no entry yet; it must be added before the
    // pairing below.
    if (unpluggedAt && !replugged) report.events.losses.push_back({*unpluggedAt, -1, -1, -1});
    // The first unplug is paired with the first notice, and so on; an event without a notice keeps
    // its -1.
    for (std::size_t i = 0; i < report.events.losses.size() && i < notices.size(); ++i) {
        report.events.losses[i].lostReported = notices[i].lost + probeToStream;
        // A negative `back` means the module did not reconnect after that loss.
        if (notices[i].back >= 0) report.events.losses[i].connectedReported = notices[i].back + probeToStream;
    }
    // Rebuilt from the events, so that the handler's report is in stream time too.
    handler.losses.clear();
    for (const LossEvents& loss : report.events.losses)
        handler.losses.push_back({loss.unplugged, loss.connectedReported});
    handler.stalls.clear();
    for (const StallEvent& stall : report.events.stalls) handler.stalls.push_back({stall.begin, stall.end});
    for (std::size_t i = 0; i < options.dataFaults.size(); ++i) {
        const DataFault& fault = options.dataFaults[i];
        // Empty when the stream did not reach the fault, which is then reported at -1.
        const auto& at = progress.marks[i];
        report.events.dataFaults.push_back(
            {fault.kind, fault.offset, fault.length, at ? Between(origin, *at) : -1});
    }
    // Starts at 1: the first pass begins at the origin itself.
    for (std::size_t pass = 1; pass < progress.passesBegun.size(); ++pass)
        report.events.passesBegun.push_back(Between(origin, progress.passesBegun[pass]));

    // The module's own counters where it has them, else the probe's.
    FpdConnStats stats{};
    // The size reported back must reach through nDiscardedBytes, so that a module which fills a
    // shorter structure is not read as having counted zero.
    report.moduleCounters = GetFpdConnectionStats(connection.get(), &stats, sizeof stats) == CONN_OK &&
                            stats.nSize >= offsetof(FpdConnStats, nDiscardedBytes) + sizeof stats.nDiscardedBytes;
    const HandlerProbe::Totals& seen = handler.totals;
    AccountingInput input;
    input.fileBytes = info.bytes;
    input.loops = options.loops;
    // Offsets run through all passes: with 1000 bytes and 3 passes the stream has 3000, and a cut
    // at 2990 of length 50 takes only 10.
    input.cutBytes = CutBytes(options.dataFaults, info.bytes * options.loops);
    input.playedBytes = device.SourceBytes();
    input.driverDiscarded = device.DiscardedBytes();
    input.queuedAtEnd = device.QueuedBytes();
    // Delivered, dropped and discarded bytes come from one source together, not mixed between
    // module and probe.
    input.deliveredBytes = report.moduleCounters ? stats.nDeliveredBytes : seen.bytes;
    input.droppedBytes = report.moduleCounters ? stats.nDroppedBytes : seen.dropped;
    input.ringDiscarded = report.moduleCounters ? stats.nDiscardedBytes : seen.discarded;
    report.accounting = Accounting::From(input);
    report.deliveredPackets = report.moduleCounters ? stats.nDeliveredPackets : seen.packets;
    report.oversizedPackets = report.moduleCounters ? stats.nOversizedPackets : seen.oversized;
    if (report.moduleCounters) {
        report.handlerExceptions = stats.nHandlerExceptions;
        report.zeroLengthPackets = stats.nZeroLengthPackets;
    }
    // A cross-check of the module's counters against the probe's. It runs only while the
    // accounting closes, so that an explanation already given is not overwritten.
    if (report.moduleCounters && report.accounting.closes &&
        (stats.nDeliveredBytes != seen.bytes || stats.nDroppedBytes != seen.dropped ||
         stats.nDeliveredPackets != seen.packets)) {
        report.accounting.closes = false;
        report.accounting.why = "the module counted " + std::to_string(stats.nDeliveredBytes) +
                                " bytes delivered and " + std::to_string(stats.nDroppedBytes) +
                                " dropped, the handler was given " + std::to_string(seen.bytes) + " and refused " +
                                std::to_string(seen.dropped);
    }

    if (out.packets) {
        // Read once after the run, so that all packets are converted with the same final count.
        const uint64_t discarded = device.DiscardedBytes();
        for (const HandlerProbe::Packet& packet : probe.Packets())
            out.packets->push_back(
                "{\"offset_bytes\":" + std::to_string(offsets.StreamOffset(packet.hostOffset, discarded)) +
                ",\"length_bytes\":" + std::to_string(packet.length) +
                ",\"seconds\":" + Fixed(packet.seconds + probeToStream, 6) + ",\"outcome\":\"" +
                (packet.delivered ? "delivered" : "oversized") + "\"}");
    }
    return trial;
}

// The highest rate the handler keeps up at, between halvings and doublings of `startMBps`.
LimitSearch FindLimit(const ReplayOptions& options, double startMBps, const Subject& subject, const StopSignal& stop,
                      StatusLine& status)
{
    LimitSearch search;
    const auto keepsUp = [&](double rateMBps) {
        // Empty outputs: a trial prints no status and collects no timeline or packets. The options
        // still apply, so each trial has the same faults as the main run.
        const Trial trial = Play(options, rateMBps, subject, stop, {});
        const ReplayReport& report = trial.report;
        // A ring seen full at a sample or a run that timed out also counts as not keeping up,
        // whatever the handler's own figures say.
        const bool kept = !report.handler.TooSlow() && report.ringFullSeconds == 0 && !report.timedOut;
        search.trials.push_back({rateMBps, report.handler.Load(), kept});
        status.Print("  at " + Figure(rateMBps, "Mbytes/s") + ": load " + Significant(report.handler.Load()) +
                     (kept ? ", keeps up" : ", too slow"));
        return kept;
    };
    // `low` is the highest rate known to be kept up with, `high` the lowest known to be too much;
    // either is empty until a trial sets it.
    std::optional<double> low;
    std::optional<double> high;
    double rate = startMBps;
    // From 40, keeping up at 40 and 80 and failing at 160 leaves the bracket 80 to 160. If all ten
    // steps keep up, `high` stays empty and the last rate tried, 40 * 512 = 20480, is the result.
    for (int step = 0; step < kMaxRateSteps && !stop.Requested() && !(low && high); ++step) {
        if (keepsUp(rate)) {
            low = rate;
            rate *= 2;
        } else {
            high = rate;
            rate /= 2;
        }
    }
    while (low && high && *high / *low > kLimitPrecision && !stop.Requested()) {
        // The geometric mean splits the ratio evenly: 80 to 160 is tried at 113.1. The ratio
        // shrinks from 2 to 1.41, 1.19, 1.09 and 1.04, so four trials finish this bracket.
        const double middle = std::sqrt(*low * *high);
        (keepsUp(middle) ? low : high) = middle;
    }
    // Empty when no rate tried was kept up with.
    search.limitMBps = low;
    return search;
}

}  // namespace

int RunReplay(const ReplayOptions& options)
{
    const StopSignal stop;
    d2xx::sim::SimBus::Instance().Activate();

    // Declared before the subject, which holds a reference to the library's handler, and so
    // destroyed after it.
    std::optional<HandlerLibrary> library;
    if (!options.handler.empty())
        library.emplace(options.handler,
                        options.handlerArg.empty() ? std::nullopt : std::optional<std::string>(options.handlerArg));
    sample::SamplePacketHandler sampleHandler;
    const Subject subject{library ? library->Handler() : sampleHandler,
                          library ? options.handler : "the sample handler"};

    // With --json, standard output carries the JSON alone.
    std::FILE* const text = options.json ? stderr : stdout;
    std::vector<TimelineBucket> timeline;
    std::vector<std::string> packets;
    Trial trial;
    {
        // In a scope of its own, so that this status line is gone before the limit search makes
        // another on the same output.
        StatusLine status(text);
        trial = Play(
            options, options.rateMBps, subject, stop,
            {&status, options.timeline.empty() ? nullptr : &timeline, options.packets.empty() ? nullptr : &packets});
    }
    ReplayReport& report = trial.report;
    if (options.findLimit && !trial.interrupted) {
        StatusLine status(text);
        status.Print("finding the highest rate the handler keeps up at:");
        // The search starts from the rate the main run was judged at.
        report.limit = FindLimit(options, report.handler.bytesPerSecond / 1e6, subject, stop, status);
        const double rate = report.handler.bytesPerSecond;
        // Above the limit the ring fills at the difference: at 60 with a limit of 40 Mbytes/s it
        // gains 20,000,000 bytes per second. The test also keeps the divisor above zero.
        if (report.limit->limitMBps && rate > *report.limit->limitMBps * 1e6)
            report.limit->ringLastsSeconds = HandlerProbe::kRingBytes / (rate - *report.limit->limitMBps * 1e6);
        // Asked again, since a stop during the search also makes the command end as interrupted.
        trial.interrupted = stop.Requested();
    }
    report.PrintSummary(text);

    // The verdict's status, which a failed write below replaces with kExitFailure; an interruption
    // outranks both.
    int exit = ExitStatus(report.Decide());
    const auto write = [&](const std::string& path, const std::string& content) {
        if (WriteTextFile(path, content)) return true;
        std::fprintf(stderr, "fpdconn replay: writing %s failed\n", path.c_str());
        exit = kExitFailure;
        return false;
    };
    // The path is announced only once the file has been written. The buckets are moved out here
    // and must not be used afterwards.
    if (!options.timeline.empty() &&
        write(options.timeline,
              TimelineSvg(ReplayTimeline(options, report.handler, report.events, std::move(timeline)))))
        std::fprintf(text, "timeline: %s\n", options.timeline.c_str());
    if (!options.packets.empty()) {
        std::string lines;
        for (const std::string& line : packets) lines += line + '\n';
        // Written even when no packet was claimed, as an empty file.
        write(options.packets, lines);
    }
    if (options.json) std::printf("%s\n", report.Json().c_str());
    return trial.interrupted ? kExitInterrupted : exit;
}

}  // namespace fpdconn
