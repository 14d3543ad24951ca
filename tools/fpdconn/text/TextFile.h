#pragma once
// A file the tool writes whole (a timeline, the packet list): replaced if it exists.

#include <string>

namespace fpdconn {

// Writes `text` to `path`; false when that fails.
bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace fpdconn
