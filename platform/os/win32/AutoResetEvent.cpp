/*
 * Wraps one unnamed Win32 event: Set, or a driver holding the raw handle, signals it, and Wait
 * consumes the signal.
 */
#include "os/AutoResetEvent.h"

#include "os/win32/UniqueHandle.h"

namespace os {

struct AutoResetEvent::Impl {
    // Auto-reset and initially unsignalled: several Sets before a Wait release only one.
    win32::UniqueHandle event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
};

AutoResetEvent::AutoResetEvent() : impl(std::make_unique<Impl>()) {}

AutoResetEvent::~AutoResetEvent() = default;

bool AutoResetEvent::IsValid() const
{
    return static_cast<bool>(impl->event);
}

void* AutoResetEvent::Handle() const
{
    // The kernel handle itself: the vendor's driver signals it with SetEvent.
    return impl->event.Get();
}

void AutoResetEvent::Set()
{
    SignalEvent(impl->event.Get());
}

bool AutoResetEvent::Wait(uint32_t timeoutMs)
{
    // False covers a timeout, a failed wait and a missing event alike.
    return impl->event && WaitForSingleObject(impl->event.Get(), timeoutMs) == WAIT_OBJECT_0;
}

void SignalEvent(void* handle)
{
    if (handle != nullptr) SetEvent(handle);
}

}  // namespace os
