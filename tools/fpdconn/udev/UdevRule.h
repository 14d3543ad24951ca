#pragma once
// The udev rule that gives users access to an FT232H detector's usbfs node, for the USB ids the
// detector's EEPROM gives it. packaging/udev/ holds the rule for FTDI's own ids (0403:6014); a
// detector programmed with ids of its own (opened after FT_SetVIDPID) needs one for those.

#include <cstdint>
#include <optional>
#include <string>

namespace fpdconn {

constexpr uint16_t kFtdiVendorId = 0x0403;
constexpr uint16_t kFt232hProductId = 0x6014;

// A whole rules file: how to install it, then the rule.
std::string UdevRule(uint16_t vendorId, uint16_t productId);

// "0403", "0x0403" or "403" give 0x0403; nullopt for anything but 1 to 4 hex digits.
std::optional<uint16_t> ParseUsbId(const std::string& text);

}  // namespace fpdconn
