// `fpdconn stream`: receives a real detector's byte stream for a while, optionally into a file.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "Commands.h"
#include "Connection.h"
#include "RawStreamHandler.h"
#include "StatusLine.h"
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
    std::ofstream file;
    if (!options.out.empty()) {
        file.open(options.out, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::fprintf(stderr, "fpdconn stream: cannot write %s\n", options.out.c_str());
            return kExitFailure;
        }
    }
    RawStreamHandler handler(options.out.empty() ? nullptr : &file);
    Connection connection = CreateConnection();
    const int opened = OpenBySerial(*connection, options.serial, "", &handler);
    if (opened != CONN_OK) {
        std::fprintf(stderr, "fpdconn stream: opening %s failed: %s\n", options.serial.c_str(),
                     DescribeStatus(opened).c_str());
        return kExitFailure;
    }

    const Stopwatch clock;
    {
        StatusLine status(stdout);
        RateMeter rate;
        for (double now = clock.Seconds(); now < options.seconds; now = clock.Seconds()) {
            char line[128];
            std::snprintf(line, sizeof line, "%5.1f s  %6.1f Mbytes/s  %llu bytes  %s", now,
                          rate.MBps(handler.Bytes(), now), static_cast<unsigned long long>(handler.Bytes()),
                          StateText(connection->GetState()));
            status.Show(line);
            std::this_thread::sleep_for(kStatusInterval);
        }
    }
    const double seconds = clock.Seconds();
    connection->Close();  // no more deliveries after this

    std::printf("received %llu bytes in %.1f s (%.1f Mbytes/s); lost %llu times, reconnected %llu times\n",
                static_cast<unsigned long long>(handler.Bytes()), seconds, handler.Bytes() / seconds / 1e6,
                static_cast<unsigned long long>(handler.Losses()), static_cast<unsigned long long>(handler.Reconnects()));
    if (!options.out.empty()) {
        file.close();
        if (!file) {
            std::fprintf(stderr, "fpdconn stream: writing %s failed\n", options.out.c_str());
            return kExitFailure;
        }
        std::printf("wrote them to %s\n", options.out.c_str());
    }
    return kExitOk;
}

}  // namespace fpdconn
