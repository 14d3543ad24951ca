/*
 * Encodes wide text as UTF-8 in one pass: each unit is widened to 32 bits, joined with its partner
 * or replaced if invalid, then written as one to four bytes.
 */
#include "log/Utf8.h"

#include <cstdint>

namespace logging {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

uint32_t Unit(wchar_t unit)
{
    // Through the unsigned type of the same width: a negative 32-bit wchar_t is out of range,
    // not sign-extended into one.
    return sizeof(wchar_t) == 2 ? static_cast<uint16_t>(unit) : static_cast<uint32_t>(unit);
}

}  // namespace

std::size_t EncodeUtf8(const wchar_t* text, std::size_t length, char* out)
{
    char* const start = out;
    for (std::size_t i = 0; i < length; ++i) {
        uint32_t code = Unit(text[i]);
        // The bound is checked before looking ahead, so a high surrogate ending the text is
        // replaced. A pair split over two calls therefore becomes two U+FFFD.
        if (IsHighSurrogate(code) && i + 1 < length && IsLowSurrogate(Unit(text[i + 1]))) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (Unit(text[i + 1]) - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(code) || IsLowSurrogate(code) || code > 0x10FFFF) {
            code = kReplacement;
        }
        // The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2
        // 82 AC.
        if (code < 0x80) {
            *out++ = static_cast<char>(code);
        } else if (code < 0x800) {
            *out++ = static_cast<char>(0xC0 | (code >> 6));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (code >> 12));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | (code >> 18));
            *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // No terminator is written, so callers must use this count.
    return static_cast<std::size_t>(out - start);
}

}  // namespace logging
