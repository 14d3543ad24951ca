#include "log/WideFormat.h"

#include <cwchar>
#include <iterator>

namespace logging {

#if defined(_WIN32)

const wchar_t* PortableFormat(const wchar_t* format, FormatBuffer&)
{
    return format;
}

#else

namespace {

// Flags, width, precision and argument position: everything before a length modifier.
bool IsSpecifierPart(wchar_t c)
{
    return c != L'\0' && std::wcschr(L"-+ #0'123456789.*$", c) != nullptr;
}

bool IsLengthModifier(wchar_t c)
{
    return c != L'\0' && std::wcschr(L"hlLqjzt", c) != nullptr;
}

}  // namespace

const wchar_t* PortableFormat(const wchar_t* format, FormatBuffer& buffer)
{
    const std::size_t length = std::wcslen(format);
    // Each insertion of 'l' needs at least the two characters "%s", so this always suffices.
    const std::size_t capacity = length + length / 2 + 1;
    wchar_t* out = buffer.local;
    if (capacity > std::size(buffer.local)) {
        buffer.longer.resize(capacity);
        out = buffer.longer.data();
    }
    wchar_t* const start = out;
    for (const wchar_t* in = format; *in != L'\0';) {
        if (*in != L'%') {
            *out++ = *in++;
            continue;
        }
        *out++ = *in++;
        if (*in == L'%') {
            *out++ = *in++;
            continue;
        }
        while (IsSpecifierPart(*in)) *out++ = *in++;
        bool sized = false;
        for (; IsLengthModifier(*in); sized = true) *out++ = *in++;
        if (*in == L's' && !sized) *out++ = L'l';
        if (*in != L'\0') *out++ = *in++;
    }
    *out = L'\0';
    return start;
}

#endif

}  // namespace logging
