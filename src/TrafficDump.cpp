// The hex excerpt of a data block in the debug log: ">fpd:" marks bytes to the detector, "fpd>:"
// bytes from it.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ConnUSBfifo.h"
#include "os/Text.h"

namespace {

constexpr int kShownBytes = 50;
constexpr std::size_t kTextSize = 500;
// Leaves room for the 150 characters of the groups and the terminator.
constexpr std::size_t kMaxPrefix = kTextSize - 3 * kShownBytes - 1;

}  // namespace

void CConnUSBfifo::DumpTraffic(const uint8_t* data, int length, const char* prefix)
{
    CLog* log = GetLog();
    // Formatting costs a sixth of the receive worker's time at full rate: skip it unless written.
    if (log == nullptr || !log->IsEnabled(CLog::Level::Debug)) return;
    // Fixed local buffers: the receive worker dumps every block it reads, and must not allocate.
    char text[kTextSize] = {};
    std::size_t used = 0;
    if (prefix != nullptr) {
        used = std::min(std::strlen(prefix), kMaxPrefix);
        std::memcpy(text, prefix, used);
    }
    const int shown = std::min(length, kShownBytes);
    for (int i = 0; i < shown; ++i) std::snprintf(text + used + 3 * i, 4, "%02X ", data[i]);
    wchar_t wide[kTextSize];
    if (os::AnsiToWideChars(text, wide, kTextSize) == 0) wide[0] = L'\0';
    // Through "%s", so that a % in the text is never read as a format.
    log->debug(L"%s", wide);
}
