#pragma once
// A short-held lock that spins a bounded number of times before it blocks, like a Win32 critical
// section created with a spin count.

#include <cstdint>
#include <memory>

namespace os {

class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void lock();
    void unlock();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace os
