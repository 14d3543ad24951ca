/*
 * Wide text takes two passes through os::AnsiToWideChars, one for the length and one for the
 * characters; path completion only appends what is lacking.
 */
#include "TextHelpers.h"

#include <algorithm>
#include <vector>

#include "os/Text.h"

std::wstring AnsiToWide(const char* text)
{
    const std::size_t length = os::AnsiToWideChars(text, nullptr, 0);
    if (length == 0) return {};
    std::vector<wchar_t> buffer(length + 1, L'\0');
    if (os::AnsiToWideChars(text, buffer.data(), length) == 0) return {};
    return buffer.data();
}

std::wstring AnsiFieldToWide(const char* field, std::size_t size)
{
    // The search ends at `size`, so a field filled to its last byte is not read beyond it.
    return AnsiToWide(std::string(field, std::find(field, field + size, '\0')).c_str());
}

std::wstring EnsureTrailingSeparator(const std::wstring& directory)
{
    if (directory.empty() || os::IsPathSeparator(directory.back())) return directory;
    return directory + os::kPathSeparator;
}
