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
// True when the level was applied.
bool SetThreadPriority(ThreadId thread, int level);
int GetThreadPriority(ThreadId thread);

}  // namespace os
