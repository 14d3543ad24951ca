#pragma once
// The subcommands of fpdconn, each with the options it was given.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fpdconn {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the device failed, or the demo found a fault
constexpr int kExitUsage = 2;    // the command line was wrong
constexpr int kExitInterrupted = 130;  // SIGINT or SIGTERM, as a shell reports a death by SIGINT
// replay's verdicts besides 0 (replay/report/ReplayReport.h): 3 too slow, 4 did not finish in time,
// 5 packets the module cannot deliver, 6 bytes left or lost, 7 an accounting that does not close.

struct DemoOptions {
    double seconds = 10;
    double rateMBps = 40;  // the FT232H's synchronous FIFO rate
    double unplugAt = 4;
    double replugAfter = 2;
    std::string logDir;
    std::string handler;  // a handler library; empty: the sample handler, checking every frame
    bool json = false;
};

struct ListOptions {
    bool sim = false;
};

struct StreamOptions {
    std::string serial;  // empty with sim
    bool sim = false;    // the demo's simulated detector instead of a real one
    double rateMBps = 40;  // the simulated detector's
    double seconds = 10;
    std::string out;
    std::string handler;  // a handler library; empty: every byte taken as it comes
    std::string logDir;
};

// A fault replay makes in the stream: --flip-at OFFSET, --cut-at and --garbage-at OFFSET:LEN.
struct DataFault {
    enum class Kind { Flip, Cut, Garbage };
    Kind kind;
    uint64_t offset;  // in the stream, the passes back to back
    uint64_t length;  // 1 for a flip
};

struct ReplayOptions {
    std::string file;
    std::optional<double> rateMBps;  // none: as recorded
    bool asRecorded = false;         // said explicitly; excludes a rate
    unsigned loops = 1;
    std::string handler;  // a handler library; empty: the sample handler
    std::optional<double> unplugAt;
    double replugAfter = 1;
    std::optional<double> stallAt;
    unsigned stallMs = 200;
    std::optional<uint32_t> shortReads;  // FT_Read takes at most this many bytes
    std::vector<DataFault> dataFaults;
    std::optional<double> timeoutSeconds;  // none: 4 times the replay's own time, and 10 s more
    bool findLimit = false;
    std::string packets;     // a JSON Lines file of every packet claimed
    std::string handlerArg;  // for the handler library's ConfigureFpdPacketHandler
    std::string timeline;
    std::string logDir;
    bool json = false;  // the report as JSON alone on standard output
};

// A raw file's rate when none is given: the FT232H's synchronous FIFO rate.
constexpr double kRawReplayMBps = 40;

struct SendOptions {
    std::string serial;
    std::vector<std::string> hex;  // pairs of hex digits each, e.g. "A55A"
};

struct UdevRuleOptions {
    std::string vid = "0403";  // FTDI's ids, which the packaged rule covers
    std::string pid = "6014";
};

int RunDemo(const DemoOptions& options);
int RunList(const ListOptions& options);
int RunStream(const StreamOptions& options);
int RunSend(const SendOptions& options);
int RunReplay(const ReplayOptions& options);
int RunUdevRule(const UdevRuleOptions& options);

}  // namespace fpdconn
