// `fpdconn stream`: receives a detector's byte stream for a while, optionally into a file.

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "Commands.h"
#include "Connection.h"
#include "PendingFile.h"
#include "RawStreamHandler.h"
#include "SimDetector.h"
#include "StatusLine.h"
#include "StopSignal.h"
#include "Stopwatch.h"

namespace fpdconn {

namespace {

constexpr auto kStatusInterval = std::chrono::milliseconds(100);

const char* StateText(int state)
{
    if (state == CONN_STATE_CONNECTED) return "connected";
    if (state == CONN_STATE_LOST) return "lost, reopening";
    return "closed";
}

}  // namespace

int RunStream(const StreamOptions& options)
{
    const StopSignal stop;
    std::optional<SimDetector> simulated;
    if (options.sim) {
        d2xx::sim::SimBus::Instance().Activate();
        simulated.emplace();
    }
    const std::string serial = options.sim ? SimDetector::kSerial : options.serial;

    std::unique_ptr<PendingFile> file;
    if (!options.out.empty()) {
        file = std::make_unique<PendingFile>(options.out);
        if (!file->IsOpen()) {
            std::fprintf(stderr, "fpdconn stream: cannot write %s.partial\n", options.out.c_str());
            return kExitFailure;
        }
    }
    RawStreamHandler handler(file ? &file->Stream() : nullptr);
    Connection connection = CreateConnection();
    const int opened = OpenBySerial(*connection, serial, options.logDir, &handler);
    if (opened != CONN_OK) {
        std::fprintf(stderr, "fpdconn stream: opening %s failed: %s\n", serial.c_str(), DescribeStatus(opened).c_str());
        return kExitFailure;
    }
    if (simulated) simulated->StreamFrames(options.rateMBps);
    std::printf("opened %s; receiving for %g s\n", serial.c_str(), options.seconds);
    std::fflush(stdout);

    const Stopwatch clock;
    {
        StatusLine status(stdout);
        RateMeter rate;
        for (double now = clock.Seconds(); now < options.seconds && !stop.Requested(); now = clock.Seconds()) {
            char line[128];
            std::snprintf(line, sizeof line, "%5.1f s  %6.1f Mbytes/s  %llu bytes  %s", now,
                          rate.MBps(handler.Bytes(), now), static_cast<unsigned long long>(handler.Bytes()),
                          StateText(connection->GetState()));
            status.Show(line);
            std::this_thread::sleep_for(kStatusInterval);
        }
        if (stop.Requested()) status.Print("interrupted: closing the connection");
    }
    const double seconds = clock.Seconds();
    connection->Close();  // no more deliveries after this

    std::printf("received %llu bytes in %.1f s (%.1f Mbytes/s); lost %llu times, reconnected %llu times\n",
                static_cast<unsigned long long>(handler.Bytes()), seconds, handler.Bytes() / seconds / 1e6,
                static_cast<unsigned long long>(handler.Losses()), static_cast<unsigned long long>(handler.Reconnects()));
    if (file) {
        if (!file->Commit()) {
            std::fprintf(stderr, "fpdconn stream: writing %s failed\n", options.out.c_str());
            return kExitFailure;
        }
        std::printf("wrote them to %s\n", options.out.c_str());
    }
    return stop.Requested() ? kExitInterrupted : kExitOk;
}

}  // namespace fpdconn
