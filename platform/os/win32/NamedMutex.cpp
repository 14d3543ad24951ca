// A Win32 mutex in the session's namespace ("Local\"), so that every process of the user's logon
// session shares it, as the kit's other modules on Windows do.

#include "os/NamedMutex.h"

#include <string>
#include <vector>

#include "os/Text.h"
#include "os/win32/UniqueHandle.h"

namespace os {
namespace {

HANDLE CreateSessionMutex(const char* name)
{
    if (name == nullptr || *name == '\0') return nullptr;
    const std::size_t length = AnsiToWideChars(name, nullptr, 0);
    if (length == 0) return nullptr;
    std::vector<wchar_t> wide(length);
    if (AnsiToWideChars(name, wide.data(), wide.size()) == 0) return nullptr;
    // Opens the mutex if it exists; the Win32 rules on names (no backslash) are left to Windows.
    return CreateMutexW(nullptr, FALSE, (L"Local\\" + std::wstring(wide.data())).c_str());
}

}  // namespace

struct NamedMutex::Impl {
    explicit Impl(HANDLE mutex) : mutex(mutex) {}
    const win32::UniqueHandle mutex;
};

NamedMutex::NamedMutex(const char* name) : impl(std::make_unique<Impl>(CreateSessionMutex(name))) {}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::IsValid() const
{
    return static_cast<bool>(impl->mutex);
}

WaitResult NamedMutex::Wait(uint32_t timeoutMs)
{
    if (!impl->mutex) return WaitResult::Failed;
    switch (WaitForSingleObject(impl->mutex.Get(), timeoutMs)) {
    case WAIT_OBJECT_0: return WaitResult::Obtained;
    case WAIT_ABANDONED: return WaitResult::Abandoned;  // owned now; Windows keeps it usable
    case WAIT_TIMEOUT: return WaitResult::TimedOut;
    default: return WaitResult::Failed;
    }
}

bool NamedMutex::Release()
{
    // Windows itself refuses a thread that does not own it.
    return impl->mutex && ReleaseMutex(impl->mutex.Get()) != 0;
}

}  // namespace os
