// `fpdconn stream`: receives a detector's byte stream for a while, optionally into a capture file
// (capture/CaptureFormat.h) and through a kit's handler.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "capture/CaptureTee.h"
#include "capture/CaptureWriter.h"
#include "Commands.h"
#include "connection/Connection.h"
#include "handler/HandlerLibrary.h"
#include "replay/probe/HandlerProbe.h"
#include "replay/report/HandlerReport.h"
#include "capture/PendingFile.h"
#include "handler/RawStreamHandler.h"
#include "connection/SimDetector.h"
#include "demo/StatusLine.h"
#include "connection/StopSignal.h"
#include "connection/Stopwatch.h"

namespace fpdconn {

namespace {

// The receive loop looks at the clock and the stop request once per interval, so it can overrun
// options.seconds by about 100 ms.
constexpr auto kStatusInterval = std::chrono::milliseconds(100);

const char* StateText(int state)
{
    if (state == CONN_STATE_CONNECTED) return "connected";
    if (state == CONN_STATE_LOST) return "lost, reopening";
    return "closed";
}

}  // namespace

// Chains the handlers before opening: with a capture the connection calls the tee, the tee calls
// the probe, and the probe is built on the kit's handler or, without one, on the raw-stream
// handler. The connection is declared after them all, so on every return it is destroyed before
// the handlers it was given.
int RunStream(const StreamOptions& options)
{
    const StopSignal stop;
    std::optional<SimDetector> simulated;
    if (options.sim) {
        // The bus has to be active before the detector attaches, and the detector attached before
        // the connection is opened by its serial number.
        d2xx::sim::SimBus::Instance().Activate();
        simulated.emplace();
    }
    const std::string serial = options.sim ? SimDetector::kSerial : options.serial;

    std::optional<HandlerLibrary> library;
    if (!options.handler.empty()) library.emplace(options.handler);
    RawStreamHandler everything;
    HandlerProbe probe(library ? library->Handler() : static_cast<IFpdPacketHandler&>(everything));

    std::unique_ptr<PendingFile> file;
    std::optional<CaptureWriter> capture;
    std::optional<CaptureTee> tee;
    // From here on a failed return destroys the uncommitted PendingFile, which removes the
    // .partial file and leaves the destination alone.
    if (!options.out.empty()) {
        file = std::make_unique<PendingFile>(options.out);
        if (!file->IsOpen()) {
            std::fprintf(stderr, "fpdconn stream: cannot write %s.partial\n", options.out.c_str());
            return kExitFailure;
        }
        capture.emplace(file->Stream());
        capture->Begin(serial);
        tee.emplace(probe, *capture);
    }
    Connection connection = CreateConnection();
    const int opened =
        OpenBySerial(*connection, serial, options.logDir, tee ? static_cast<IFpdPacketHandler*>(&*tee) : &probe);
    if (opened != CONN_OK) {
        std::fprintf(stderr, "fpdconn stream: opening %s failed: %s\n", serial.c_str(), DescribeStatus(opened).c_str());
        return kExitFailure;
    }
    if (simulated) simulated->StreamFrames(options.rateMBps);
    std::printf("opened %s; receiving for %g s\n", serial.c_str(), options.seconds);
    std::fflush(stdout);

    const Stopwatch clock;
    // Dropped bytes count too: 900 delivered and 100 dropped make 1000 consumed.
    const auto consumed = [&probe] {
        const HandlerProbe::Totals totals = probe.Read();
        return totals.bytes + totals.dropped;
    };
    {
        StatusLine status(stdout);
        RateMeter rate;
        for (double now = clock.Seconds(); now < options.seconds && !stop.Requested(); now = clock.Seconds()) {
            char line[128];
            const uint64_t bytes = consumed();
            std::snprintf(line, sizeof line, "%5.1f s  %6.1f Mbytes/s  %llu bytes  %s", now, rate.MBps(bytes, now),
                          static_cast<unsigned long long>(bytes), StateText(connection->GetState()));
            status.Show(line);
            std::this_thread::sleep_for(kStatusInterval);
        }
        if (stop.Requested()) status.Print("interrupted: closing the connection");
    }
    // Taken before the close, so time spent closing does not lower the rates; the byte count is
    // read after it, when it can no longer change.
    const double seconds = clock.Seconds();
    if (simulated) simulated->Device().StopSource();
    connection->Close();  // no more deliveries after this

    const uint64_t bytes = consumed();
    const std::vector<HandlerProbe::Loss> losses = probe.Losses();
    // Only a loss with a non-negative back counts as reconnected: backs of 3 and -1 print as lost
    // 2 times, reconnected 1 times.
    const auto reconnects = std::count_if(losses.begin(), losses.end(), [](const HandlerProbe::Loss& loss) {
        return loss.back >= 0;
    });
    std::printf("received %llu bytes in %.1f s (%.1f Mbytes/s); lost %zu times, reconnected %zu times\n",
                static_cast<unsigned long long>(bytes), seconds, bytes / seconds / 1e6, losses.size(),
                static_cast<std::size_t>(reconnects));
    if (library) {
        HandlerReport report;
        report.handler = options.handler;
        report.TakeFrom(probe);
        report.seconds = seconds;
        // A simulated run reports the requested rate, 40 giving 40000000, and a real one the
        // measured average.
        report.bytesPerSecond = options.sim ? options.rateMBps * 1e6 : bytes / seconds;
        report.PrintSummary(stdout);
    }
    if (file) {
        // Flush touches the dispatch thread's buffer, so it has to follow the close above; it and
        // Finish both write to the stream, so they come before Commit closes it.
        tee->Flush();
        capture->Finish(bytes / seconds);
        if (!file->Commit()) {
            std::fprintf(stderr, "fpdconn stream: writing %s failed\n", options.out.c_str());
            return kExitFailure;
        }
        std::printf("wrote them to %s\n", options.out.c_str());
    }
    // An interrupted run still prints its summary and keeps its capture; what changes is the exit
    // code.
    return stop.Requested() ? kExitInterrupted : kExitOk;
}

}  // namespace fpdconn
