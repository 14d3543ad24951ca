#pragma once
// A worker: one thread that calls one job over and over until it is stopped. A worker is started
// and stopped many times over its life; each start runs a new platform thread.

#include <atomic>
#include <boost/bind/bind.hpp>
#include <boost/function.hpp>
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
    // Starts a thread unless one is attached. Throws boost::thread_resource_error when the
    // platform cannot create one.
    bool Start();
    // Asks the thread to stop and waits until it has ended: the current job call finishes, and the
    // job is not called again. Returns with no thread attached. Never call it on the worker's own
    // thread.
    void Stop();
    bool IsRunning() const;
    // True on the worker's own thread.
    bool IsCurrentThread() const { return threadId.load() == os::CurrentThreadId(); }

protected:
    virtual void Run() = 0;

private:
    static unsigned ThreadEntry(CSimpleThread* self);

    // Guards `thread` and `priority` writes. Stop holds it until the thread has ended, so a
    // concurrent Start cannot attach a second thread while the first still runs the job; the
    // worker's own thread never takes it.
    mutable os::CriticalSection lock{1024};
    boost::thread thread;
    std::atomic<int> priority{0};
    std::atomic<os::ThreadId> threadId{0};  // of the attached thread once it runs, else 0
};

template <class T>
class CSimpleJobT : public CSimpleThread {
public:
    // Stops here, while Run's job is still whole.
    ~CSimpleJobT() override { Stop(); }

    // Binds the job; call before the first Start.
    void SetJob(T* object, void (T::*member)()) { job = boost::bind(member, object); }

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

    boost::function<void()> job;
};
