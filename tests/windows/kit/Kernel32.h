#pragma once
// The few kernel32 functions the kit calls, declared here: it is built without Microsoft's headers
// and runtime. kernel32.def lists them for its import library.

#include <stddef.h>
#include <stdint.h>

extern "C" {
typedef void* HMODULE;
typedef void* HANDLE;

__declspec(dllimport) HMODULE __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(HMODULE module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(HMODULE module);
__declspec(dllimport) void __stdcall Sleep(uint32_t ms);
__declspec(dllimport) uint32_t __stdcall GetTickCount();
__declspec(dllimport) HANDLE __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, uint32_t size, uint32_t* written,
                                              void* overlapped);
__declspec(dllimport) const char* __stdcall GetCommandLineA();
__declspec(noreturn) __declspec(dllimport) void __stdcall ExitProcess(uint32_t code);
}

constexpr uint32_t kStdOutput = static_cast<uint32_t>(-11);  // STD_OUTPUT_HANDLE

// GetProcAddress for a function of a known type.
template <class Fn>
Fn Lookup(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(GetProcAddress(module, name));
}
