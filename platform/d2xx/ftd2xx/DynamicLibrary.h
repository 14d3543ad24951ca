#pragma once
// A library loaded at run time and freed with this object. Kept apart from <windows.h>, whose
// DWORD is not the D2XX declarations' one.

#include <string>

namespace d2xx {

class DynamicLibrary {
public:
    // Searches the program's folder and the system folders only: never the current folder or PATH,
    // where a planted library would run with the host's rights.
    explicit DynamicLibrary(const char* name);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool IsLoaded() const { return module != nullptr; }
    // Why loading failed, e.g. "error 126"; empty when it is loaded.
    const std::string& Error() const { return error; }
    // The exported function of that name, or null.
    void* Function(const char* name) const;

private:
    void* module;  // HMODULE
    std::string error;
};

}  // namespace d2xx
