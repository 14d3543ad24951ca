#pragma once
// Holds a named mutex for a scope, waiting a bounded time for it. A mutex handed over after its
// owner died is owned all the same, and is released like any other.

#include <cstdint>

#include "os/NamedMutex.h"

// A listing or an open takes well under a second; a holder stopped inside one (SIGSTOP, a
// debugger) must not stall every other connection of the user for ever.
constexpr uint32_t kNamedMutexWaitMs = 5000;

class NamedMutexGuard {
public:
    explicit NamedMutexGuard(os::NamedMutex& mutex) : mutex(mutex), result(mutex.Wait(kNamedMutexWaitMs))
    {
        owns = result == os::WaitResult::Obtained || result == os::WaitResult::Abandoned;
    }
    ~NamedMutexGuard() { Release(); }
    NamedMutexGuard(const NamedMutexGuard&) = delete;
    NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;

    bool Owns() const { return owns; }
    // Why the mutex is not owned, for a log line after "<operation>: ".
    static_assert(kNamedMutexWaitMs == 5000, "the line names the wait");
    const wchar_t* WhyNot() const
    {
        return result == os::WaitResult::TimedOut ? L"waited 5000 ms for the named mutex; another process holds it"
                                                  : L"the named mutex could not be taken";
    }
    void Release()
    {
        if (owns) mutex.Release();
        owns = false;
    }

private:
    os::NamedMutex& mutex;
    const os::WaitResult result;
    bool owns;
};
