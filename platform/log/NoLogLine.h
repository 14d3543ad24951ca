#pragma once
// What the logger says when it has no file to write to: it cannot say it in the log.

#include <string>

namespace logging {

// One line on standard error: `path` (as the file system was given it) cannot be written, and why;
// the program runs on without a log.
void SayNoLog(const std::string& path, const std::string& reason);

}  // namespace logging
