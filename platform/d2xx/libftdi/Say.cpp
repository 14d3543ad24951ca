#include "Say.h"

#include <cstdarg>
#include <cstdio>

#include "../Diagnostics.h"

namespace d2xx::libftdi {

void Say(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One write per line, so that lines of several threads do not interleave.
    std::fprintf(stderr, "ConnUSBfifo libftdi: %s\n", line);
    Diagnose(line);
}

}  // namespace d2xx::libftdi
