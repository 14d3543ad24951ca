#include "os/DynamicLibrary.h"

#include <dlfcn.h>

namespace os {

DynamicLibrary::DynamicLibrary(const char* name)
    // Every symbol bound now, so that a library missing one fails here rather than mid-run; kept
    // local, so that two loaded libraries' like-named symbols do not bind to each other.
    : module(dlopen(name, RTLD_NOW | RTLD_LOCAL))
{
    if (module == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "dlopen failed";
    }
}

DynamicLibrary::~DynamicLibrary()
{
    if (module != nullptr) dlclose(module);
}

void* DynamicLibrary::Function(const char* name) const
{
    if (module == nullptr) return nullptr;
    return dlsym(module, name);
}

}  // namespace os
