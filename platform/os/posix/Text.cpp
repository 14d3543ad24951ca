#include "os/Text.h"

#include <cstdint>

namespace os {
namespace {

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Decodes the character at `text`: its code and the bytes it takes. What is no valid UTF-8 (a stray
// or missing continuation, an overlong form, a surrogate, a code beyond U+10FFFF) is one escaped
// byte, so that no other byte sequence decodes to the same codes.
wchar_t Decode(const unsigned char* text, std::size_t& used)
{
    const unsigned char lead = text[0];
    used = 1;
    if (lead < 0x80) return static_cast<wchar_t>(lead);
    std::size_t length;
    uint32_t code;
    uint32_t least;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return static_cast<wchar_t>(kEscapedByte + lead);
    }
    // The terminator is no continuation, so this never reads past it.
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(text[i])) return static_cast<wchar_t>(kEscapedByte + lead);
        code = (code << 6) | (text[i] & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return static_cast<wchar_t>(kEscapedByte + lead);
    used = length;
    return static_cast<wchar_t>(code);
}

}  // namespace

std::size_t AnsiToWideChars(const char* text, wchar_t* out, std::size_t outCount)
{
    if (text == nullptr) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    std::size_t count = 0;
    for (;;) {
        std::size_t used;
        const wchar_t code = Decode(in, used);
        if (out != nullptr && outCount != 0) {
            if (count == outCount) return 0;
            out[count] = code;
        }
        ++count;
        if (code == L'\0') return count;
        in += used;
    }
}

}  // namespace os
