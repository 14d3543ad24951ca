#include "os/PageMemory.h"

#include <sys/mman.h>

// LeakSanitizer looks for pointers in the heap, the stacks and the globals, not in mappings of a
// program's own: while the pages live they are one of its roots, or every block that an object in
// them holds would count as leaked.
#if defined(__SANITIZE_ADDRESS__)
#define FPD_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define FPD_LEAK_CHECKED 1
#endif
#endif
#if defined(FPD_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace os {

void* AllocatePages(std::size_t bytes)
{
    void* const memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
#if defined(FPD_LEAK_CHECKED)
    __lsan_register_root_region(memory, bytes);
#endif
    return memory;
}

void FreePages(void* memory, std::size_t bytes)
{
    if (memory == nullptr) return;
#if defined(FPD_LEAK_CHECKED)
    __lsan_unregister_root_region(memory, bytes);
#endif
    munmap(memory, bytes);
}

}  // namespace os
