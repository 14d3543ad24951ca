// The levels are Windows' own: the thread priority values relative to the process's class.

#include "os/ThreadPriority.h"

#include <windows.h>

#include "os/win32/UniqueHandle.h"

namespace os {
namespace {

thread_local ThreadId idForTesting = 0;

}  // namespace

ThreadId CurrentThreadId()
{
    return idForTesting != 0 ? idForTesting : GetCurrentThreadId();
}

void SetCurrentThreadIdForTesting(ThreadId id)
{
    idForTesting = id;
}

bool SetThreadPriority(ThreadId thread, int level)
{
    const win32::UniqueHandle handle(OpenThread(THREAD_SET_INFORMATION, FALSE, thread));
    return handle && ::SetThreadPriority(handle.Get(), level) != 0;
}

int GetThreadPriority(ThreadId thread)
{
    const win32::UniqueHandle handle(OpenThread(THREAD_QUERY_INFORMATION, FALSE, thread));
    if (!handle) return 0;
    const int level = ::GetThreadPriority(handle.Get());
    return level == THREAD_PRIORITY_ERROR_RETURN ? 0 : level;
}

}  // namespace os
