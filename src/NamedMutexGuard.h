#pragma once
// Holds a named mutex for a scope. A mutex handed over after its owner died is owned all the same,
// and is released like any other.

#include "os/NamedMutex.h"

class NamedMutexGuard {
public:
    explicit NamedMutexGuard(os::NamedMutex& mutex) : mutex(mutex)
    {
        const os::WaitResult result = mutex.Wait();
        owns = result == os::WaitResult::Obtained || result == os::WaitResult::Abandoned;
    }
    ~NamedMutexGuard() { Release(); }
    NamedMutexGuard(const NamedMutexGuard&) = delete;
    NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;

    bool Owns() const { return owns; }
    void Release()
    {
        if (owns) mutex.Release();
        owns = false;
    }

private:
    os::NamedMutex& mutex;
    bool owns;
};
