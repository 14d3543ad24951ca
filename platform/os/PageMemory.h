#pragma once
// Memory in whole pages straight from the system: zeroed, and backed by physical memory only where
// it is written. A heap may hand a large block out again that it had back before, and then clears
// it page by page; these pages are new each time.

#include <cstddef>

namespace os {

// `bytes` of zeroed, page-aligned memory, or null when the system has none to give.
void* AllocatePages(std::size_t bytes);
// Gives back what AllocatePages returned for the same `bytes`; a null `memory` is ignored.
void FreePages(void* memory, std::size_t bytes);

}  // namespace os
