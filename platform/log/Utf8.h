#pragma once
// UTF-8 from wide text, whatever the width of wchar_t: UTF-16 surrogate pairs are joined, so the
// same text encodes alike on Windows (16 bits) and elsewhere (32 bits).

#include <cstddef>

namespace logging {

// The most bytes one wchar_t can become (a pair of 16-bit units becomes 4 bytes).
constexpr std::size_t kUtf8BytesPerWchar = sizeof(wchar_t) == 2 ? 3 : 4;

// Writes `length` units of `text` to `out`, which has room for kUtf8BytesPerWchar bytes per unit,
// and returns the bytes written. A unit that is no character (a lone surrogate, a value beyond
// U+10FFFF) becomes U+FFFD.
std::size_t EncodeUtf8(const wchar_t* text, std::size_t length, char* out);

}  // namespace logging
