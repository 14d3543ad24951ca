#include "log/NoLogLine.h"

#include <cstdio>

namespace logging {

void SayNoLog(const std::string& path, const std::string& reason)
{
    // One call per line, so that lines of several threads do not interleave.
    std::fprintf(stderr, "ConnUSBfifo log: cannot write \"%s\": %s; running without a log\n", path.c_str(),
                 reason.c_str());
}

}  // namespace logging
