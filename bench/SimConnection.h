#pragma once
// A connection to a detector of its own on the simulated bus (BenchBus), opened the way the kit
// opens it: by serial number, with a log directory of its own under /tmp and log level 0; the
// detector and the log directory go with the object.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "BenchBus.h"
#include "FpdConnection.h"

namespace bench {

class SimConnection {
public:
    explicit SimConnection(IFpdPacketHandler& handler);
    ~SimConnection();
    SimConnection(const SimConnection&) = delete;
    SimConnection& operator=(const SimConnection&) = delete;

    int OpenStatus() const { return status; }
    d2xx::sim::SimDevice& Detector() { return detector.device; }
    // The size of the connection's log file so far.
    std::uintmax_t LogBytes() const;
    // The threads Open started (its workers), by kernel id: those that appeared meanwhile, so no
    // other thread of the process may start one during it.
    const std::vector<int>& WorkerTids() const { return workers; }

private:
    struct Destroy {
        void operator()(IFpdConnection* connection) const { DestroyFpdConnectionObj(connection); }
    };

    std::filesystem::path logDir;
    BenchDetector detector;
    std::unique_ptr<IFpdConnection, Destroy> connection;
    int status;
    std::vector<int> workers;
};

}  // namespace bench
