// fpdconn: watch the connection module work on a simulated detector, or use it on a real one.
// It uses the module as the kit's core does: through FpdConnection.h and the two factory functions.

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>
#include <optional>
#include <string>

#include "Commands.h"
#include "Version.h"

namespace {

// The module keeps at most 14 characters of a serial number.
const CLI::Validator kSerialNumber(
    [](std::string& serial) {
        // CLI11 takes an empty string from a validator as success and any other as the error
        // message. Refusing an empty serial here lets the check after parsing take an empty
        // stream.serial to mean that --serial was not given.
        return serial.empty() || serial.size() > 14 ? std::string("a serial number has 1 to 14 characters")
                                                    : std::string();
    },
    "SN");

// A finite number above 0, or from 0 on. CLI11's own ranges let "nan" through and state their
// bounds with 309 digits.
CLI::Validator FiniteNumber(bool zeroAllowed)
{
    // The lambda copies the flag because the validator is used long after this call has returned.
    return CLI::Validator(
        [zeroAllowed](std::string& text) {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // strtod leaves end at the first character it did not use, so "5s" fails on the
            // terminator test. Empty text needs its own test, as end would point at the terminator
            // there too. "1e999" becomes infinity and is refused by isfinite, like "nan".
            const bool valid = !text.empty() && *end == '\0' && std::isfinite(value) &&
                               (value > 0 || (zeroAllowed && value == 0));
            if (valid) return std::string();
            return std::string(zeroAllowed ? "a number of 0 or more" : "a number greater than 0") + " is needed, not " +
                   text;
        },
        zeroAllowed ? "NUMBER>=0" : "NUMBER>0");
}

// For rates, run lengths and the timeout, where 0 is refused.
const CLI::Validator kPositive = FiniteNumber(false);
// For moments and delays, where 0 is a usable value: at once, or with no wait.
const CLI::Validator kNonNegative = FiniteNumber(true);

// "OFFSET" or "OFFSET:LEN", decimal, LEN at least 1.
std::optional<fpdconn::DataFault> ParseDataFault(fpdconn::DataFault::Kind kind, const std::string& text)
{
    // A flip concerns a single byte and takes an offset alone; the other kinds need a length as
    // well.
    const bool spans = kind != fpdconn::DataFault::Kind::Flip;
    const std::size_t colon = text.find(':');
    // The colon must be present exactly when the kind has a length: "100" is refused for a cut,
    // "100:4" for a flip.
    if (spans == (colon == std::string::npos)) return std::nullopt;
    const auto number = [](const std::string& digits) -> std::optional<uint64_t> {
        // Eighteen digits stay below 2^63, so stoull cannot overflow and throw, and even offset
        // plus length fits 64 bits. The digit test also keeps out signs and blanks, which stoull
        // would accept: "-1" would wrap to a huge number.
        if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoull(digits);
    };
    // Without a colon, npos makes substr take the whole text. "4096:16" gives offset 4096 and
    // length 16; "4096:1:2" fails because the rest, "1:2", is not all digits.
    const auto offset = number(text.substr(0, colon));
    const auto length = spans ? number(text.substr(colon + 1)) : std::optional<uint64_t>(1);
    // Offset 0 is valid, the stream's first byte, but a length of 0 passes the digit test and has
    // to be refused here.
    if (!offset || !length || *length == 0) return std::nullopt;
    return fpdconn::DataFault{kind, *offset, *length};
}

// Uses the parser only for its yes or no and drops the value; main parses the same text again once
// the whole command line is accepted.
CLI::Validator DataFaultText(fpdconn::DataFault::Kind kind)
{
    const bool spans = kind != fpdconn::DataFault::Kind::Flip;
    return CLI::Validator(
        [kind, spans](std::string& text) {
            return ParseDataFault(kind, text)
                       ? std::string()
                       : std::string(spans ? "OFFSET:LEN (bytes, LEN 1 or more)" : "an OFFSET in bytes") +
                             " is needed, not " + text;
        },
        spans ? "OFFSET:LEN" : "OFFSET");
}

}  // namespace

// Declares the subcommands and binds their options to the option structs, then parses, then runs
// the one command chosen. The structs and the string vectors are bound by reference, so they must
// stay alive until parsing is over. A usage error ends the program before a command starts.
int main(int argc, char** argv)
{
    using namespace fpdconn;

    CLI::App app("fpdconn: the FT232H connection module of the detector kit, on a simulated or a real detector");
    // At most one here; that one is required is checked after parsing, so that an unknown option
    // is named first.
    app.require_subcommand(0, 1);
    // The version is joined to the text at compile time, so FPD_VERSION_TEXT must be a string
    // literal.
    app.set_version_flag("--version", "fpdconn (ConnUSBfifo) " FPD_VERSION_TEXT);

    // An option left out keeps the value its field has here. capture_default_str copies that value
    // into the help at the moment it is called, so a default changed further down would not show.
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
    // Checked while parsing, so a mistyped directory is a usage error and the run does not begin.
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
    // The pointer is kept so that --sim can name this option as the one it excludes.
    CLI::Option* streamSerial =
        streamCommand->add_option("--serial", stream.serial, "the detector's serial number")->check(kSerialNumber);
    // Giving both is refused by CLI11 itself; giving neither is caught after parsing.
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
    // Kept for --as-recorded below: the two choose the pace in conflicting ways and cannot be
    // combined.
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
    // Kept so that --replug-after can demand it; a replug delay has nothing to count from without
    // an unplug.
    CLI::Option* replayUnplug =
        replayCommand->add_option("--unplug-at", replay.unplugAt,
                                  "unplug the detector this many seconds after the stream's first byte")
            ->check(kNonNegative);
    replayCommand->add_option("--replug-after", replay.replugAfter, "and replug it this much later, in seconds")
        ->check(kNonNegative)
        ->needs(replayUnplug)
        ->capture_default_str();
    // Likewise for --stall-ms, which is refused unless a stall was asked for.
    CLI::Option* replayStall =
        replayCommand->add_option("--stall-at", replay.stallAt,
                                  "the host stops reading this many seconds after the stream's first byte")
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
    replayCommand->add_flag("--json", replay.json,
                            "write the report as one JSON object (replay.schema.json) and nothing else to standard output");
    // Each of the three options can be given more than once. The texts are only collected here and
    // become entries of replay.dataFaults after parsing.
    std::vector<std::string> flips, cuts, garbage;
    replayCommand->add_option("--flip-at", flips, "invert the lowest bit of the stream's byte at OFFSET")
        ->check(DataFaultText(DataFault::Kind::Flip));
    replayCommand->add_option("--cut-at", cuts, "never send LEN bytes of the stream from OFFSET")
        ->check(DataFaultText(DataFault::Kind::Cut));
    replayCommand->add_option("--garbage-at", garbage, "overwrite LEN bytes of the stream from OFFSET with garbage")
        ->check(DataFaultText(DataFault::Kind::Garbage));
    replayCommand->add_option("--timeout", replay.timeoutSeconds,
                              "end the run this many seconds after Open (default: 4 times the replay's time, and 10 s)")
        ->check(kPositive);
    replayCommand->add_flag("--find-limit", replay.findLimit,
                            "replay at rising rates and report the highest the handler keeps up at");
    replayCommand->add_option("--packets", replay.packets,
                              "write every packet claimed to this JSON Lines file (offset, length, time, outcome)");
    replayCommand->add_option("--handler-arg", replay.handlerArg,
                              "text for the handler library's ConfigureFpdPacketHandler, before the first packet");

    SendOptions send;
    CLI::App* sendCommand = app.add_subcommand("send", "Sends bytes to a real detector.");
    sendCommand->add_option("--serial", send.serial, "the detector's serial number")->required()->check(kSerialNumber);
    sendCommand->add_option("HEX", send.hex, "the bytes, as pairs of hex digits (A5 5A or A55A)")->required();

    UdevRuleOptions udevRule;
    CLI::App* udevRuleCommand = app.add_subcommand(
        "udev-rule", "Prints the udev rule that gives users access to a detector with these USB ids.");
    udevRuleCommand->add_option("--vid", udevRule.vid, "the detector's vendor id, in hex")->capture_default_str();
    udevRuleCommand->add_option("--pid", udevRule.pid, "the detector's product id, in hex")->capture_default_str();

    // Rules that span several options are checked here after the parse. They throw CLI11's own
    // error type, so they are reported and given an exit code in the same way as a mistyped
    // option.
    try {
        app.parse(argc, argv);
        // RequiredError adds "is required" to the name it is given.
        if (app.get_subcommands().empty()) throw CLI::RequiredError("A subcommand");
        // A subcommand converts to true once it was found on the command line, so this rule leaves
        // the other commands alone.
        if (*streamCommand && stream.serial.empty() && !stream.sim) throw CLI::RequiredError("--serial or --sim");
        // The dereference relies on the validators: each text already passed ParseDataFault with
        // the same kind, so the result holds a value. Changing the kind in one place only would
        // break that. The faults end up grouped by kind, not in command-line order: "--cut-at 10:2
        // --flip-at 5" gives the flip at 5 first, then the cut of 2 bytes at 10.
        for (const auto& [texts, kind] : {std::pair{&flips, DataFault::Kind::Flip}, std::pair{&cuts, DataFault::Kind::Cut},
                                          std::pair{&garbage, DataFault::Kind::Garbage}})
            for (const std::string& text : *texts) replay.dataFaults.push_back(*ParseDataFault(kind, text));
        // No test for the subcommand is needed, since only replay's options are bound to these
        // fields. An empty --handler-arg passes even without a handler.
        if (!replay.handlerArg.empty() && replay.handler.empty()) throw CLI::RequiredError("--handler with --handler-arg");
    } catch (const CLI::ParseError& error) {
        // --help and --version arrive here too, as exceptions for which exit prints the text and
        // returns 0. CLI11's various error codes all become kExitUsage.
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    }

    // Kept apart from the parsing block, so that a command's own failure gives kExitFailure and
    // not the usage code.
    try {
        if (*demoCommand) return RunDemo(demo);
        if (*listCommand) return RunList(list);
        if (*streamCommand) return RunStream(stream);
        if (*replayCommand) return RunReplay(replay);
        if (*udevRuleCommand) return RunUdevRule(udevRule);
        // Only send is left: a command line without a subcommand was refused above, and CLI11
        // allows no more than one.
        return RunSend(send);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fpdconn: %s\n", error.what());
        return kExitFailure;
    }
}
