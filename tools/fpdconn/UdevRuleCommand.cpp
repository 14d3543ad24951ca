// `fpdconn udev-rule`: prints the udev rule for a detector's USB ids, to install where the
// packaged rule (FTDI's ids) does not match them.

#include <cstdio>
#include <optional>

#include "Commands.h"
#include "udev/UdevRule.h"

namespace fpdconn {

int RunUdevRule(const UdevRuleOptions& options)
{
    const auto parsed = [](const char* option, const std::string& text) {
        const std::optional<uint16_t> id = ParseUsbId(text);
        if (!id) std::fprintf(stderr, "fpdconn udev-rule: %s: not a USB id (1 to 4 hex digits): %s\n", option, text.c_str());
        return id;
    };
    const std::optional<uint16_t> vendor = parsed("--vid", options.vid);
    const std::optional<uint16_t> product = parsed("--pid", options.pid);
    if (!vendor || !product) return kExitUsage;
    std::fputs(UdevRule(*vendor, *product).c_str(), stdout);
    return kExitOk;
}

}  // namespace fpdconn
