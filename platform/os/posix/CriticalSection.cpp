#include "os/CriticalSection.h"

#include <mutex>

namespace os {
namespace {

void CpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

}  // namespace

struct CriticalSection::Impl {
    explicit Impl(uint32_t spinCount) : spinCount(spinCount) {}
    const uint32_t spinCount;
    std::mutex mutex;
};

CriticalSection::CriticalSection(uint32_t spinCount) : impl(std::make_unique<Impl>(spinCount)) {}

CriticalSection::~CriticalSection() = default;

void CriticalSection::lock()
{
    // Held only briefly, so a short spin usually beats going to sleep in the kernel.
    for (uint32_t i = 0; i < impl->spinCount; ++i) {
        if (impl->mutex.try_lock()) return;
        CpuPause();
    }
    impl->mutex.lock();
}

void CriticalSection::unlock()
{
    impl->mutex.unlock();
}

}  // namespace os
