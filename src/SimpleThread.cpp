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
    // The thread cannot wait for its own end, and it is attached for as long as it runs.
    if (IsCurrentThread()) return true;
    // Boost's wait is an interruption point: a worker that starts another while it is being
    // stopped itself (the link monitor reopening) must still find the other one started.
    boost::this_thread::disable_interruption uninterruptible;
    std::unique_lock<os::CriticalSection> guard(lock);
    stopped.wait(guard, [this] { return !stopping; });
    if (!thread.joinable()) {
        stopRequested.store(false, std::memory_order_relaxed);  // no thread reads it now
        thread = boost::thread(&CSimpleThread::ThreadEntry, this);
    }
    return true;
}

void CSimpleThread::Stop()
{
    // A stop is not itself cut short: a worker stopping another (the link monitor stopping the
    // receive worker) must not leave with that thread still running.
    boost::this_thread::disable_interruption uninterruptible;
    boost::thread ending;
    {
        std::unique_lock<os::CriticalSection> guard(lock);
        stopped.wait(guard, [this] { return !stopping; });
        if (!thread.joinable()) return;
        stopRequested.store(true, std::memory_order_relaxed);
        thread.interrupt();
        ending = std::move(thread);
        stopping = true;
    }
    Wake();
    // A job call that outlasts the 200 ms is waited for too: the thread must not touch its owner
    // once Stop has returned.
    if (!ending.try_join_for(boost::chrono::milliseconds(200))) ending.join();
    {
        std::lock_guard<os::CriticalSection> guard(lock);
        threadId.store(0);
        stopping = false;
    }
    stopped.notify_all();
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
