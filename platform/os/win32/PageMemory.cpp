#include "os/PageMemory.h"

#include <windows.h>

namespace os {

void* AllocatePages(std::size_t bytes)
{
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreePages(void* memory, std::size_t)
{
    // A release takes the whole reservation, named by its start alone.
    if (memory != nullptr) VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace os
