// fpdconn: watch the connection module work on a simulated detector, or use it on a real one.
// It uses the module as the kit's core does: through FpdConnection.h and the two factory functions.

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "Commands.h"
#include "Version.h"

namespace {

// The module keeps at most 14 characters of a serial number.
const CLI::Validator kSerialNumber(
    [](std::string& serial) {
        return serial.empty() || serial.size() > 14 ? std::string("a serial number has 1 to 14 characters")
                                                    : std::string();
    },
    "SN");

// A finite number above 0, or from 0 on. CLI11's own ranges let "nan" through and state their
// bounds with 309 digits.
CLI::Validator FiniteNumber(bool zeroAllowed)
{
    return CLI::Validator(
        [zeroAllowed](std::string& text) {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            const bool valid = !text.empty() && *end == '\0' && std::isfinite(value) &&
                               (value > 0 || (zeroAllowed && value == 0));
            if (valid) return std::string();
            return std::string(zeroAllowed ? "a number of 0 or more" : "a number greater than 0") + " is needed, not " +
                   text;
        },
        zeroAllowed ? "NUMBER>=0" : "NUMBER>0");
}

const CLI::Validator kPositive = FiniteNumber(false);
const CLI::Validator kNonNegative = FiniteNumber(true);

}  // namespace

int main(int argc, char** argv)
{
    using namespace fpdconn;

    CLI::App app("fpdconn: the FT232H connection module of the detector kit, on a simulated or a real detector");
    // At most one here; that one is required is checked after parsing, so that an unknown option
    // is named first.
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", "fpdconn (ConnUSBfifo) " FPD_VERSION_TEXT);

    DemoOptions demo;
    CLI::App* demoCommand = app.add_subcommand(
        "demo",
        "Streams frames from a simulated FT232H detector through the module, unplugs and replugs the detector once "
        "mid-run, and checks every frame. Exits non-zero on a corrupt frame or a sequence gap outside the loss "
        "window.");
    demoCommand->add_option("--seconds", demo.seconds, "length of the run")->check(kPositive)->capture_default_str();
    demoCommand->add_option("--rate", demo.rateMBps, "the detector's rate in Mbytes/s (10^6 bytes)")
        ->check(kPositive)
        ->capture_default_str();
    demoCommand->add_option("--unplug-at", demo.unplugAt, "when to unplug the detector, in seconds (at or past --seconds: never)")
        ->check(kNonNegative)
        ->capture_default_str();
    demoCommand->add_option("--replug-after", demo.replugAfter, "how long it stays unplugged, in seconds")
        ->check(kNonNegative)
        ->capture_default_str();
    demoCommand->add_option("--log-dir", demo.logDir, "directory of ConnUSBfifo.log (default: the working directory)")
        ->check(CLI::ExistingDirectory);
    demoCommand->add_option("--handler", demo.handler,
                            "a packet handler library exporting CreateFpdPacketHandler, given the sample frames "
                            "instead of the sample handler; the run reports what it did");
    demoCommand->add_flag("--json", demo.json, "end with the results as one JSON line");

    ListOptions list;
    CLI::App* listCommand = app.add_subcommand("list", "Lists the attached detectors: serial number, type, description.");
    listCommand->add_flag("--sim", list.sim, "on the simulated bus, with the demo's simulated detector attached");

    StreamOptions stream;
    CLI::App* streamCommand = app.add_subcommand(
        "stream", "Receives a detector's byte stream for a while and reports the rate; the bytes go to --out.");
    CLI::Option* streamSerial =
        streamCommand->add_option("--serial", stream.serial, "the detector's serial number")->check(kSerialNumber);
    streamCommand->add_flag("--sim", stream.sim, "the demo's simulated detector, streaming sample frames")
        ->excludes(streamSerial);
    streamCommand->add_option("--rate", stream.rateMBps, "the simulated detector's rate in Mbytes/s (10^6 bytes)")
        ->check(kPositive)
        ->capture_default_str();
    streamCommand->add_option("--seconds", stream.seconds, "how long to receive")->check(kPositive)->capture_default_str();
    streamCommand->add_option("--out", stream.out,
                              "capture file of the received bytes, with their times (FILE.partial until the end)");
    streamCommand->add_option("--handler", stream.handler,
                              "a packet handler library exporting CreateFpdPacketHandler, which the stream goes through");
    streamCommand->add_option("--log-dir", stream.logDir, "directory of ConnUSBfifo.log (default: the working directory)")
        ->check(CLI::ExistingDirectory);

    ReplayOptions replay;
    CLI::App* replayCommand = app.add_subcommand(
        "replay",
        "Plays a capture (from stream --out, or raw bytes) through the simulated bus and the whole module into a "
        "packet handler, with faults on demand, and reports what the handler did.");
    replayCommand->add_option("FILE", replay.file, "the capture")->required();
    CLI::Option* replayRate =
        replayCommand->add_option("--rate", replay.rateMBps, "paced at this many Mbytes/s (10^6 bytes) instead of as recorded")
            ->check(kPositive);
    replayCommand->add_flag("--as-recorded", replay.asRecorded, "each block when it came (the default for a capture)")
        ->excludes(replayRate);
    replayCommand->add_option("--loop", replay.loops, "passes through the capture")
        ->check(CLI::Range(1u, 1000000u))
        ->capture_default_str();
    replayCommand->add_option("--handler", replay.handler,
                              "a packet handler library exporting CreateFpdPacketHandler (default: the sample handler)");
    CLI::Option* replayUnplug =
        replayCommand->add_option("--unplug-at", replay.unplugAt, "unplug the detector this many seconds in")
            ->check(kNonNegative);
    replayCommand->add_option("--replug-after", replay.replugAfter, "and replug it this much later, in seconds")
        ->check(kNonNegative)
        ->needs(replayUnplug)
        ->capture_default_str();
    CLI::Option* replayStall =
        replayCommand->add_option("--stall-at", replay.stallAt, "the host stops reading this many seconds in")
            ->check(kNonNegative);
    replayCommand->add_option("--stall-ms", replay.stallMs, "for this many milliseconds")
        ->check(CLI::Range(1u, 60000u))
        ->needs(replayStall)
        ->capture_default_str();
    replayCommand->add_option("--short-reads", replay.shortReads, "every FT_Read takes at most this many bytes")
        ->check(CLI::Range(1u, 65536u));
    replayCommand->add_option("--timeline", replay.timeline, "write the run as an SVG picture to this file");
    replayCommand->add_option("--log-dir", replay.logDir, "directory of ConnUSBfifo.log (default: the working directory)")
        ->check(CLI::ExistingDirectory);
    replayCommand->add_flag("--json", replay.json, "end with the handler's report as one JSON line");

    SendOptions send;
    CLI::App* sendCommand = app.add_subcommand("send", "Sends bytes to a real detector.");
    sendCommand->add_option("--serial", send.serial, "the detector's serial number")->required()->check(kSerialNumber);
    sendCommand->add_option("HEX", send.hex, "the bytes, as pairs of hex digits (A5 5A or A55A)")->required();

    UdevRuleOptions udevRule;
    CLI::App* udevRuleCommand = app.add_subcommand(
        "udev-rule", "Prints the udev rule that gives users access to a detector with these USB ids.");
    udevRuleCommand->add_option("--vid", udevRule.vid, "the detector's vendor id, in hex")->capture_default_str();
    udevRuleCommand->add_option("--pid", udevRule.pid, "the detector's product id, in hex")->capture_default_str();

    try {
        app.parse(argc, argv);
        if (app.get_subcommands().empty()) throw CLI::RequiredError("A subcommand");
        if (*streamCommand && stream.serial.empty() && !stream.sim) throw CLI::RequiredError("--serial or --sim");
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    }

    try {
        if (*demoCommand) return RunDemo(demo);
        if (*listCommand) return RunList(list);
        if (*streamCommand) return RunStream(stream);
        if (*replayCommand) return RunReplay(replay);
        if (*udevRuleCommand) return RunUdevRule(udevRule);
        return RunSend(send);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fpdconn: %s\n", error.what());
        return kExitFailure;
    }
}
