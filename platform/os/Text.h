#pragma once
// Narrow text to wide characters, and paths. Windows reads narrow text in the ANSI code page. POSIX
// has no such code page and its file names are bytes, so there narrow text is read as UTF-8,
// whatever the locale, and a byte that is no part of valid UTF-8 becomes a code of its own, from
// which the byte comes back: every narrow text survives the way to wide and back unchanged.

#include <cstddef>

namespace os {

// Converts the zero-terminated `text`, terminator included, as MultiByteToWideChar does: with a
// null `out` it returns the number of wide characters needed; otherwise it writes at most
// `outCount` of them and returns the number written. 0 means the text cannot be converted (on
// POSIX only a null `text`, or an `out` too short).
std::size_t AnsiToWideChars(const char* text, wchar_t* out, std::size_t outCount);

#if defined(_WIN32)
constexpr wchar_t kPathSeparator = L'\\';
// Windows takes either slash.
constexpr bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
#else
constexpr wchar_t kPathSeparator = L'/';
// A backslash is a character of the name like any other.
constexpr bool IsPathSeparator(wchar_t c) { return c == L'/'; }

// The code of byte b (0x80 to 0xFF) that is no part of valid UTF-8 is kEscapedByte + b: a lone low
// surrogate, which no valid UTF-8 decodes to.
constexpr wchar_t kEscapedByte = 0xDC00;
constexpr bool IsEscapedByte(wchar_t code)
{
    return code >= kEscapedByte + 0x80 && code <= kEscapedByte + 0xFF;
}
#endif

}  // namespace os
