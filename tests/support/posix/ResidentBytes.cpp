// Resident pages, as mincore reports them.

#include "../ResidentBytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace fpdtest {

// The range is widened down to a page start, which mincore requires, and the result counts whole
// pages, so it may exceed `bytes`. With 4096-byte pages, 4000 bytes from address 5000 touch two
// pages and can give 8192.
std::optional<std::size_t> ResidentBytes(const void* start, std::size_t bytes)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start) / page * page;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(start) + bytes;
    std::vector<unsigned char> pages((end - first + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, pages.data()) != 0) return std::nullopt;
    std::size_t resident = 0;
    // Bit 0 alone says whether the page is resident; the other bits are reserved.
    for (const unsigned char state : pages) resident += (state & 1) != 0;
    return resident * page;
}

}  // namespace fpdtest
