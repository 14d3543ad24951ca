#include "os/Text.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace os {

std::size_t AnsiToWideChars(const char* text, wchar_t* out, std::size_t outCount)
{
    if (text == nullptr) return 0;
    // A room of 0 asks Windows for the size, as a null `out` asks here.
    const int room = out == nullptr ? 0 : static_cast<int>(std::min<std::size_t>(outCount, INT_MAX));
    // MB_ERR_INVALID_CHARS: bytes that are no text in the code page fail instead of becoming U+FFFD.
    const int written = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, out, room);
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

}  // namespace os
