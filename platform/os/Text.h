#pragma once
// Narrow text in the ANSI code page (on POSIX: the process locale's multibyte encoding) and paths.

#include <cstddef>

namespace os {

// Converts the zero-terminated `text`, terminator included, as MultiByteToWideChar does: with a
// null `out` it returns the number of wide characters needed; otherwise it writes at most
// `outCount` of them and returns the number written. 0 means the text cannot be converted.
std::size_t AnsiToWideChars(const char* text, wchar_t* out, std::size_t outCount);

#if defined(_WIN32)
constexpr wchar_t kPathSeparator = L'\\';
#else
constexpr wchar_t kPathSeparator = L'/';
#endif

}  // namespace os
