#pragma once
// Sole owner of one Win32 kernel object handle; closes it exactly once.

#include <windows.h>

namespace os::win32 {

class UniqueHandle {
public:
    // Null and INVALID_HANDLE_VALUE both mean none: the Win32 calls return one or the other.
    explicit UniqueHandle(HANDLE handle = nullptr) : handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~UniqueHandle()
    {
        if (handle != nullptr) CloseHandle(handle);
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE Get() const { return handle; }
    explicit operator bool() const { return handle != nullptr; }

private:
    HANDLE handle;
};

}  // namespace os::win32
