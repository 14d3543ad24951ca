#pragma once
// The log's formats read %s as a wide string, as Windows' wide printf does. Other C libraries read
// it as a narrow one, so there the format is rewritten before it reaches vswprintf.

#include <string>

namespace logging {

// Room for the rewritten format: formats of ordinary length need no heap.
struct FormatBuffer {
    wchar_t local[256];
    std::wstring longer;
};

// `format` as this platform's vswprintf must see it; points at `format` or into `buffer`.
const wchar_t* PortableFormat(const wchar_t* format, FormatBuffer& buffer);

}  // namespace logging
