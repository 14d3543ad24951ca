/*
 * Builds the text of a udev rules file for one pair of USB ids, and reads such an id from hex
 * text. Each id is formatted twice, because the attribute matches and the file name take four
 * digits while PRODUCT takes no leading zeros. The functions keep no state and write no file.
 */
#include "UdevRule.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace fpdconn {

namespace {
std::string Hex4(uint16_t id)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", id);
    return text;
}

// The kernel's PRODUCT property: the ids without leading zeros.
std::string Bare(uint16_t id)
{
    char text[8];
    std::snprintf(text, sizeof text, "%x", id);
    return text;
}
}  // namespace

std::string UdevRule(uint16_t vendorId, uint16_t productId)
{
    const std::string vendor = Hex4(vendorId);
    const std::string product = Hex4(productId);
    const std::string file = "70-connusbfifo-" + vendor + "-" + product + ".rules";
    std::string rule;
    rule += "# udev rule for FT232H detectors with USB id " + vendor + ":" + product + ", made by fpdconn udev-rule.\n";
    rule += "# It gives the group \"plugdev\" and the user at the seat (\"uaccess\", tagged before\n";
    rule += "# 73-seat-late.rules: hence the number 70) access to the detector's usbfs node, and keeps\n";
    rule += "# ModemManager from probing it. Install it, then replug the detector, or apply it now:\n";
    rule += "#   sudo install -m 644 " + file + " /etc/udev/rules.d/\n";
    rule += "#   sudo udevadm control --reload-rules\n";
    rule += "#   sudo udevadm trigger --subsystem-match=usb --property-match=PRODUCT=" + Bare(vendorId) + "/" +
            Bare(productId) + "/*\n";
    rule += "\n";
    rule += "ACTION!=\"add|change|bind\", GOTO=\"connusbfifo_ft232h_end\"\n";
    rule += "SUBSYSTEM!=\"usb\", GOTO=\"connusbfifo_ft232h_end\"\n";
    rule += "\n";
    // The backslash joins the next line to these matches. Without it the mode, group and tags
    // would apply to every USB event that gets this far.
    rule += "ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"" + vendor + "\", ATTR{idProduct}==\"" + product +
            "\", \\\n";
    rule += "  MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n";
    rule += "\n";
    rule += "LABEL=\"connusbfifo_ft232h_end\"\n";
    return rule;
}

std::optional<uint16_t> ParseUsbId(const std::string& text)
{
    const std::string digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
    // "0x" alone ends up empty here. Four hex digits are at most 0xFFFF, so the cast below loses
    // nothing.
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    for (const char c : digits) {
        // Keeps out the blanks, signs and second "0x" that strtoul would take.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return static_cast<uint16_t>(std::strtoul(digits.c_str(), nullptr, 16));
}

}  // namespace fpdconn
