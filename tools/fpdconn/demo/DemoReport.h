#pragma once
// The outcome of a demo run: the verdict, the summary for people and the JSON line for scripts.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "sample/SamplePacketHandler.h"

namespace fpdconn {

struct DemoReport {
    sample::SamplePacketHandler::Counts counts;
    uint64_t gapsOutsideLoss = 0;
    double seconds = 0;           // the whole run
    double connectedSeconds = 0;  // of it, while the connection was connected
    std::optional<double> outageSeconds;  // from the unplug to the reconnect
    std::string logFile;

    // Mbytes (10^6 bytes) delivered per second connected.
    double ThroughputMBps() const;
    // Frames came, none of them corrupt, and every sequence gap lies in a loss window.
    bool Passed() const;

    void PrintSummary(std::FILE* out) const;
    // One line: {"bytes":...,"frames":...,...}.
    std::string Json() const;
};

}  // namespace fpdconn
