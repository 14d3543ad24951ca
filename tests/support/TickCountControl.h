#pragma once
// Moves the tick counter that the link monitor measures silence by, so that a test sets the
// silence instead of waiting for it, and puts the counter back when it ends: the Windows suite runs
// every test in one process, and a counter left shifted would move the next test's silences.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "os/Clock.h"

namespace fpdtest {

class TickCountControl {
public:
    TickCountControl() = default;
    ~TickCountControl()
    {
        StopHolding();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        os::SetTickCountForTesting(startTick + static_cast<uint32_t>(elapsed.count()));
    }
    TickCountControl(const TickCountControl&) = delete;
    TickCountControl& operator=(const TickCountControl&) = delete;

    // The counter reads `value` now and runs on from there.
    void Set(uint32_t value)
    {
        StopHolding();
        os::SetTickCountForTesting(value);
    }

    // The counter reads `value` from now until the next Set or Hold: set again every millisecond,
    // it stays within a few milliseconds of it (more only while this machine keeps the holding
    // thread from running).
    void Hold(uint32_t value)
    {
        held.store(value);
        os::SetTickCountForTesting(value);
        std::lock_guard<std::mutex> guard(lock);
        if (holder.joinable()) return;
        stopping = false;
        holder = std::thread([this] {
            std::unique_lock<std::mutex> waiting(lock);
            while (!wake.wait_for(waiting, std::chrono::milliseconds(1), [this] { return stopping; }))
                os::SetTickCountForTesting(held.load());
        });
    }

private:
    using Clock = std::chrono::steady_clock;

    void StopHolding()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_all();
        if (holder.joinable()) holder.join();
    }

    const Clock::time_point start = Clock::now();
    const uint32_t startTick = os::TickCount();
    std::atomic<uint32_t> held{0};
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;  // under lock
    std::thread holder;
};

}  // namespace fpdtest
