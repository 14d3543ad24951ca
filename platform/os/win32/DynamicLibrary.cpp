#include "os/DynamicLibrary.h"

#include <windows.h>

namespace os {

DynamicLibrary::DynamicLibrary(const char* name)
    : module(LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
{
    if (module == nullptr) error = "error " + std::to_string(GetLastError());
}

DynamicLibrary::~DynamicLibrary()
{
    if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

void* DynamicLibrary::Function(const char* name) const
{
    if (module == nullptr) return nullptr;
    // Through void*: FARPROC stands for any function type, and the caller knows the one it has.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace os
