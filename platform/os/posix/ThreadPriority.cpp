// A level is the thread's nice value negated: Linux gives every thread a nice value of its own.

#include "os/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace os {
namespace {

thread_local ThreadId idForTesting = 0;

}  // namespace

ThreadId CurrentThreadId()
{
    if (idForTesting != 0) return idForTesting;
    // Not cached: a cache would survive fork and give the child its parent's id.
    return static_cast<ThreadId>(syscall(SYS_gettid));
}

void SetCurrentThreadIdForTesting(ThreadId id)
{
    idForTesting = id;
}

bool SetThreadPriority(ThreadId thread, int level)
{
    const int nice = std::clamp(-level, -20, 19);
    // Fails with EPERM or EACCES when raising needs a privilege we lack; the caller carries on.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0;
}

int GetThreadPriority(ThreadId thread)
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (nice == -1 && errno != 0) return 0;
    return -nice;
}

}  // namespace os
