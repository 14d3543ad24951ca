#pragma once
// Opens the log file for appending from a wide path.

#include <cstdio>
#include <string>

namespace logging {

// Null when the file cannot be opened.
std::FILE* OpenForAppend(const std::wstring& path);

}  // namespace logging
