#pragma once
// How much of a span of this process's memory is backed by physical memory now; each system
// counts it its own way (support/posix/ResidentBytes.cpp, windows/support/ResidentBytes.cpp).

#include <cstddef>
#include <optional>

namespace fpdtest {

// The bytes of the pages that hold [start, start + bytes) and are resident; nullopt when the
// system does not say.
std::optional<std::size_t> ResidentBytes(const void* start, std::size_t bytes);

}  // namespace fpdtest
