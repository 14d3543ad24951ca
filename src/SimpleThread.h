#pragma once
// A worker: one thread that calls one job over and over until it is stopped. A worker is started
// and stopped many times over its life; each start runs a new platform thread.

#include <atomic>
#include <boost/bind/bind.hpp>
#include <boost/function.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/thread.hpp>

#include "os/CriticalSection.h"
#include "os/ThreadPriority.h"

class CSimpleThread {
public:
    CSimpleThread() = default;
    virtual ~CSimpleThread();
    CSimpleThread(const CSimpleThread&) = delete;
    CSimpleThread& operator=(const CSimpleThread&) = delete;

    // Windows priority level (1 above normal, 0 normal); applied at once when a thread runs.
    void SetPriorityLevel(int level);
    // Starts a thread unless one is attached; a thread still being stopped is waited for first, so
    // two never run the job at once. On the worker's own thread it does nothing. Throws
    // boost::thread_resource_error when the platform cannot create a thread.
    bool Start();
    // Asks the thread to stop and waits until it has ended: the current job call finishes, and the
    // job is not called again. Returns with no thread attached, also when another Stop got there
    // first. No lock is held while it waits. Never call it on the worker's own thread.
    void Stop();
    // True while a thread is attached that no Stop has asked to end.
    bool IsRunning() const;
    // On the worker's own thread: whether a Stop is waiting for it. A job that runs long asks
    // between two of its steps and returns early.
    bool StopRequested() const { return stopRequested.load(std::memory_order_relaxed); }
    // True on the worker's own thread.
    bool IsCurrentThread() const { return threadId.load() == os::CurrentThreadId(); }

protected:
    virtual void Run() = 0;
    // Called by Stop after its request: ends a wait in the job that the request alone would not.
    virtual void Wake() {}

private:
    static unsigned ThreadEntry(CSimpleThread* self);

    // Guards `thread`, `stopping` and `priority` writes; held only for moments, never while a
    // thread is waited for. The worker's own thread never takes it.
    mutable os::CriticalSection lock{1024};
    boost::condition_variable_any stopped;  // `stopping` went back to false
    boost::thread thread;
    bool stopping = false;  // a Stop is waiting for the thread it took out of `thread`
    // Of the current thread; cleared before the next starts. Relaxed: it only ends a job call early,
    // and Stop's join orders everything the job did before it.
    std::atomic<bool> stopRequested{false};
    std::atomic<int> priority{0};
    std::atomic<os::ThreadId> threadId{0};  // of the attached thread once it runs, else 0
};

template <class T>
class CSimpleJobT : public CSimpleThread {
public:
    // Stops here, while Run's job is still whole.
    ~CSimpleJobT() override { Stop(); }

    // Binds the job, and optionally what ends a wait inside it (see Wake); call before the first
    // Start.
    void SetJob(T* object, void (T::*member)(), void (T::*waker)() = nullptr)
    {
        job = boost::bind(member, object);
        if (waker != nullptr) wake = boost::bind(waker, object);
    }

private:
    void Run() override
    {
        if (!job) return;
        try {
            for (;;) {
                job();
                boost::this_thread::interruption_point();
            }
        } catch (const boost::thread_interrupted&) {
            // A stop request: the thread ends.
        }
    }

    void Wake() override
    {
        if (wake) wake();
    }

    boost::function<void()> job;
    boost::function<void()> wake;
};
