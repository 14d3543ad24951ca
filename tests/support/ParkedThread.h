#pragma once
// A thread that waits until it is let go, so that others can act on it by its id.

#include <future>
#include <thread>

#include "os/ThreadPriority.h"

namespace fpdtest {

class ParkedThread {
public:
    ParkedThread()
        : thread([this] {
              idPromise.set_value(os::CurrentThreadId());
              letGo.get_future().wait();
          }),
          threadId(idPromise.get_future().get())
    {
    }
    ~ParkedThread()
    {
        letGo.set_value();
        thread.join();
    }
    ParkedThread(const ParkedThread&) = delete;
    ParkedThread& operator=(const ParkedThread&) = delete;

    os::ThreadId Id() const { return threadId; }

private:
    std::promise<os::ThreadId> idPromise;
    std::promise<void> letGo;
    std::thread thread;
    const os::ThreadId threadId;  // after `thread`: it is what the thread reports
};

}  // namespace fpdtest
