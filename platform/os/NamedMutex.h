#pragma once
// A mutex shared by name among the processes of one user: on Windows those of the logon session; on
// POSIX all of the user's, in a folder under the user's home (or, where the user has no sound one,
// the threads of one process), and never another user's. A thread owns it, it may be taken again
// by its owner (each Wait needs a Release), and when its owner dies the next waiter obtains it and
// is told that it was abandoned.

#include <cstdint>
#include <memory>

namespace os {

enum class WaitResult { Obtained, Abandoned, TimedOut, Failed };

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class NamedMutex {
public:
    // Opens the mutex of that name, creating it unowned if it does not exist yet.
    explicit NamedMutex(const char* name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // False when the mutex could not be created or opened (on POSIX also when what bears its name
    // in the user's folder is not the user's own file); Wait then fails.
    bool IsValid() const;
    // Obtained and Abandoned both make the calling thread the owner.
    WaitResult Wait(uint32_t timeoutMs = kInfinite);
    // False when the calling thread does not own it.
    bool Release();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace os
