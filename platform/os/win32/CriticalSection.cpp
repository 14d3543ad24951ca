/*
 * A process-local lock over a Win32 critical section that lives as long as its heap-allocated
 * Impl.
 */
#include "os/CriticalSection.h"

#include <windows.h>

namespace os {

struct CriticalSection::Impl {
    explicit Impl(uint32_t spinCount)
    {
        // Cannot fail on Windows Vista and later.
        InitializeCriticalSectionAndSpinCount(&section, spinCount);
    }
    ~Impl() { DeleteCriticalSection(&section); }
    // An initialized critical section must not be copied or moved.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    CRITICAL_SECTION section;
};

CriticalSection::CriticalSection(uint32_t spinCount) : impl(std::make_unique<Impl>(spinCount)) {}

CriticalSection::~CriticalSection() = default;

void CriticalSection::lock()
{
    // The owning thread may enter again, but must leave once per entry.
    EnterCriticalSection(&impl->section);
}

void CriticalSection::unlock()
{
    LeaveCriticalSection(&impl->section);
}

}  // namespace os
