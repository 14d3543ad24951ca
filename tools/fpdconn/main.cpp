// fpdconn: watch the connection module work on a simulated detector, or use it on a real one.
// It uses the module as the kit's core does: through FpdConnection.h and the two factory functions.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "Commands.h"

namespace {

// The module keeps at most 14 characters of a serial number.
const CLI::Validator kSerialNumber(
    [](std::string& serial) {
        return serial.empty() || serial.size() > 14 ? std::string("a serial number has 1 to 14 characters")
                                                    : std::string();
    },
    "SN");

}  // namespace

int main(int argc, char** argv)
{
    using namespace fpdconn;

    CLI::App app("fpdconn: the FT232H connection module of the detector kit, on a simulated or a real detector");
    app.require_subcommand(1);

    DemoOptions demo;
    CLI::App* demoCommand = app.add_subcommand(
        "demo",
        "Streams frames from a simulated FT232H detector through the module, unplugs and replugs the detector once "
        "mid-run, and checks every frame. Exits non-zero on a corrupt frame or a sequence gap outside the loss "
        "window.");
    demoCommand->add_option("--seconds", demo.seconds, "length of the run")->check(CLI::PositiveNumber)->capture_default_str();
    demoCommand->add_option("--rate", demo.rateMBps, "the detector's rate in Mbytes/s (10^6 bytes)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    demoCommand->add_option("--unplug-at", demo.unplugAt, "when to unplug the detector, in seconds (at or past --seconds: never)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    demoCommand->add_option("--replug-after", demo.replugAfter, "how long it stays unplugged, in seconds")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    demoCommand->add_option("--log-dir", demo.logDir, "directory of ConnUSBfifo.log (default: the working directory)")
        ->check(CLI::ExistingDirectory);
    demoCommand->add_flag("--json", demo.json, "end with the results as one JSON line");

    ListOptions list;
    CLI::App* listCommand = app.add_subcommand("list", "Lists the attached detectors: serial number, type, description.");
    listCommand->add_flag("--sim", list.sim, "on the simulated bus, with the demo's simulated detector attached");

    StreamOptions stream;
    CLI::App* streamCommand = app.add_subcommand(
        "stream", "Receives a real detector's byte stream for a while and reports the rate; the bytes go to --out.");
    streamCommand->add_option("--serial", stream.serial, "the detector's serial number")->required()->check(kSerialNumber);
    streamCommand->add_option("--seconds", stream.seconds, "how long to receive")->check(CLI::PositiveNumber)->capture_default_str();
    streamCommand->add_option("--out", stream.out, "file to write the received bytes to, in order");

    SendOptions send;
    CLI::App* sendCommand = app.add_subcommand("send", "Sends bytes to a real detector.");
    sendCommand->add_option("--serial", send.serial, "the detector's serial number")->required()->check(kSerialNumber);
    sendCommand->add_option("HEX", send.hex, "the bytes, as pairs of hex digits (A5 5A or A55A)")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    }

    try {
        if (*demoCommand) return RunDemo(demo);
        if (*listCommand) return RunList(list);
        if (*streamCommand) return RunStream(stream);
        return RunSend(send);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fpdconn: %s\n", error.what());
        return kExitFailure;
    }
}
