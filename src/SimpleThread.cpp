#include "SimpleThread.h"

#include <boost/chrono/duration.hpp>
#include <mutex>

CSimpleThread::~CSimpleThread() { Stop(); }

void CSimpleThread::SetPriorityLevel(int level)
{
    std::lock_guard<os::CriticalSection> guard(lock);
    priority.store(level);
    const os::ThreadId id = threadId.load();
    if (thread.joinable() && id != 0) os::SetThreadPriority(id, level);
}

bool CSimpleThread::Start()
{
    std::lock_guard<os::CriticalSection> guard(lock);
    if (!thread.joinable()) thread = boost::thread(&CSimpleThread::ThreadEntry, this);
    return true;
}

void CSimpleThread::Stop()
{
    std::lock_guard<os::CriticalSection> guard(lock);
    if (!thread.joinable()) return;
    thread.interrupt();
    // A job call that outlasts the 200 ms is waited for too: the thread must not touch its owner
    // once Stop has returned.
    if (!thread.try_join_for(boost::chrono::milliseconds(200))) thread.join();
    threadId.store(0);
}

bool CSimpleThread::IsRunning() const
{
    std::lock_guard<os::CriticalSection> guard(lock);
    return thread.joinable();
}

unsigned CSimpleThread::ThreadEntry(CSimpleThread* self)
{
    // Publishing the id before reading the level (both seq_cst) pairs with SetPriorityLevel's
    // store-then-load: a level set meanwhile is applied by one side or the other, and the loop
    // makes sure the last level applied is the last one stored.
    self->threadId.store(os::CurrentThreadId());
    int applied;
    do {
        applied = self->priority.load();
        os::SetThreadPriority(self->threadId.load(), applied);
    } while (self->priority.load() != applied);
    self->Run();
    return 0;
}
