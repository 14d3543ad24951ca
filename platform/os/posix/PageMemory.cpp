#include "os/PageMemory.h"

#include <sys/mman.h>

namespace os {

void* AllocatePages(std::size_t bytes)
{
    void* const memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void FreePages(void* memory, std::size_t bytes)
{
    if (memory != nullptr) munmap(memory, bytes);
}

}  // namespace os
