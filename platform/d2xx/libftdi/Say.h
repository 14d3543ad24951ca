#pragma once
// The backend's own lines: on stderr, and to the diagnostic sinks (Diagnostics.h), through which
// the module's log hears why a device could not be opened or why its stream ended.

namespace d2xx::libftdi {

// printf-style; the line is prefixed "ConnUSBfifo libftdi: " and ends with a newline.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace d2xx::libftdi
