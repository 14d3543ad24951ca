#pragma once
// A connection to one detector on the simulated bus, opened the way the kit opens it: by serial
// number, with a log directory of its own under /tmp and log level 0, on a fresh bus (BenchBus),
// which is reset again after; the log directory goes with the object.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "FpdConnection.h"
#include "d2xx/sim/SimBus.h"

namespace bench {

class SimConnection {
public:
    explicit SimConnection(IFpdPacketHandler& handler);
    ~SimConnection();
    SimConnection(const SimConnection&) = delete;
    SimConnection& operator=(const SimConnection&) = delete;

    int OpenStatus() const { return status; }
    d2xx::sim::SimDevice& Detector() { return detector; }
    // The size of the connection's log file so far.
    std::uintmax_t LogBytes() const;

private:
    struct Destroy {
        void operator()(IFpdConnection* connection) const { DestroyFpdConnectionObj(connection); }
    };

    std::filesystem::path logDir;
    d2xx::sim::SimDevice detector;
    std::unique_ptr<IFpdConnection, Destroy> connection;
    int status;
};

}  // namespace bench
