#include "log/AppendFile.h"

#include <cwchar>

#include "log/Utf8.h"

namespace logging {

#if defined(_WIN32)

std::FILE* OpenForAppend(const std::wstring& path)
{
    return _wfopen(path.c_str(), L"ab");
}

#else

namespace {

// The file system takes bytes: the locale's encoding, or UTF-8 for what the locale cannot express
// (in the "C" locale, anything beyond ASCII).
std::string NarrowPath(const std::wstring& path)
{
    std::mbstate_t state{};
    const wchar_t* rest = path.c_str();
    const std::size_t length = std::wcsrtombs(nullptr, &rest, 0, &state);
    if (length != static_cast<std::size_t>(-1)) {
        std::string narrow(length, '\0');
        state = std::mbstate_t{};
        rest = path.c_str();
        std::wcsrtombs(narrow.data(), &rest, length, &state);
        return narrow;
    }
    std::string narrow(path.size() * kUtf8BytesPerWchar, '\0');
    narrow.resize(EncodeUtf8(path.data(), path.size(), narrow.data()));
    return narrow;
}

}  // namespace

std::FILE* OpenForAppend(const std::wstring& path)
{
    return std::fopen(NarrowPath(path).c_str(), "ae");  // e: not inherited by exec'd programs
}

#endif

}  // namespace logging
