#pragma once
// Text conversions for log lines and paths.

#include <cstddef>
#include <string>

// Narrow text in the ANSI code page to a wide string; empty when it cannot be converted.
std::wstring AnsiToWide(const char* text);
// The same for a field of `size` bytes that need not hold a terminating zero.
std::wstring AnsiFieldToWide(const char* field, std::size_t size);

// The directory with the platform's separator appended, unless it is empty or already ends in one
// of the platform's separators.
std::wstring EnsureTrailingSeparator(const std::wstring& directory);
