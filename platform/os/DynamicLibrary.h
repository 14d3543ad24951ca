#pragma once
// A library loaded at run time and unloaded with this object.

#include <string>

namespace os {

class DynamicLibrary {
public:
    // A path is loaded as it stands. A bare name is searched for where the platform keeps the
    // system's libraries: on Windows only the program's folder and the system folders, never the
    // current folder or PATH, where a planted library would run with the host's rights; elsewhere
    // the dynamic linker's search (LD_LIBRARY_PATH, the cache, the system folders).
    explicit DynamicLibrary(const char* name);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool IsLoaded() const { return module != nullptr; }
    // Why loading failed, e.g. "error 126" or the dynamic linker's message; empty when loaded.
    const std::string& Error() const { return error; }
    // The exported function of that name, or null.
    void* Function(const char* name) const;

private:
    void* module;  // HMODULE, or dlopen's handle
    std::string error;
};

}  // namespace os
