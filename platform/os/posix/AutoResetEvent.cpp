#include "os/AutoResetEvent.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace os {

struct AutoResetEvent::Impl {
    std::mutex lock;
    std::condition_variable wake;
    bool signalled = false;  // guarded by `lock`
};

AutoResetEvent::AutoResetEvent() : impl(std::make_unique<Impl>()) {}

AutoResetEvent::~AutoResetEvent() = default;

bool AutoResetEvent::IsValid() const
{
    return true;
}

void* AutoResetEvent::Handle() const
{
    // The event is neither copied nor moved, so its address names it for its whole life.
    return const_cast<AutoResetEvent*>(this);
}

void AutoResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        impl->signalled = true;
    }
    impl->wake.notify_one();
}

bool AutoResetEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(impl->lock);
    // wait_for measures on the steady clock, so a change of the wall clock does not bend it.
    if (!impl->wake.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return impl->signalled; }))
        return false;
    impl->signalled = false;
    return true;
}

void SignalEvent(void* handle)
{
    if (handle != nullptr) static_cast<AutoResetEvent*>(handle)->Set();
}

}  // namespace os
