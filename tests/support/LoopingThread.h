#pragma once
// A thread that runs a step over and over until it is stopped or destroyed. Destroying it stops
// and joins it, so that a failed assertion that leaves the test early still ends the thread
// instead of terminating the process with a thread left joinable.

#include <atomic>
#include <functional>
#include <thread>

namespace fpdtest {

class LoopingThread {
public:
    // `step` returns false to end the loop by itself.
    explicit LoopingThread(std::function<bool()> step)
        : thread([this, step = std::move(step)] {
              while (!stopping && step()) {
              }
          })
    {
    }
    ~LoopingThread() { Stop(); }
    LoopingThread(const LoopingThread&) = delete;
    LoopingThread& operator=(const LoopingThread&) = delete;

    // Lets the step under way finish and waits for the thread to end.
    void Stop()
    {
        stopping = true;
        if (thread.joinable()) thread.join();
    }

private:
    std::atomic<bool> stopping{false};
    std::thread thread;  // after `stopping`, which it reads
};

}  // namespace fpdtest
