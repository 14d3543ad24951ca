// Resident pages, as the process's working set holds them.

#include <windows.h>

#include <psapi.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "support/ResidentBytes.h"

namespace fpdtest {

std::optional<std::size_t> ResidentBytes(const void* start, std::size_t bytes)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    // Rounds down to a page start. With 4096-byte pages, start 0x1234 and 0x2000 bytes give first
    // 0x1000 and end 0x3234, which touch three pages.
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start) / page * page;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(start) + bytes;
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> pages((end - first + page - 1) / page);
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i].VirtualAddress = reinterpret_cast<void*>(first + i * page);
    if (!QueryWorkingSetEx(GetCurrentProcess(), pages.data(), static_cast<DWORD>(pages.size() * sizeof pages[0])))
        return std::nullopt;
    std::size_t resident = 0;
    for (const PSAPI_WORKING_SET_EX_INFORMATION& info : pages) resident += info.VirtualAttributes.Valid != 0;
    // Counts whole pages, so the result can exceed the bytes asked about when the range starts or
    // ends inside a page.
    return resident * page;
}

}  // namespace fpdtest
