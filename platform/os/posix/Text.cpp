#include "os/Text.h"

#include <cwchar>

namespace os {

std::size_t AnsiToWideChars(const char* text, wchar_t* out, std::size_t outCount)
{
    if (text == nullptr) return 0;
    // A state of our own keeps concurrent conversions apart.
    std::mbstate_t state{};
    const char* rest = text;
    if (out == nullptr || outCount == 0) {
        const std::size_t length = std::mbsrtowcs(nullptr, &rest, 0, &state);
        return length == static_cast<std::size_t>(-1) ? 0 : length + 1;
    }
    const std::size_t length = std::mbsrtowcs(out, &rest, outCount, &state);
    if (length == static_cast<std::size_t>(-1)) return 0;
    // `rest` is null once the terminator was converted; otherwise `out` was too short.
    return rest == nullptr ? length + 1 : 0;
}

}  // namespace os
