#pragma once
// Thread priority levels as on Windows: 0 normal, 1 above normal, -1 below normal. Raising a
// priority may need a privilege; without it the request is ignored, never an error.

#include <cstdint>

namespace os {

#if defined(_WIN32)
using ThreadId = unsigned long;
#else
using ThreadId = int;  // the kernel's thread id
#endif

ThreadId CurrentThreadId();
// From now on the calling thread's CurrentThreadId is `id` (0: its own again). Lets a test be a
// thread that got the id of one that ended, as the platform hands ids out again.
void SetCurrentThreadIdForTesting(ThreadId id);
// True when the level was applied.
bool SetThreadPriority(ThreadId thread, int level);
int GetThreadPriority(ThreadId thread);

}  // namespace os
