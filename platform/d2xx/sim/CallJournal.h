#pragma once
// The bounded record of the D2XX calls made through the bus, oldest first.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "SimBus.h"

namespace d2xx::sim {

class CallJournal {
public:
    static constexpr std::size_t kCapacity = 100'000;

    // Records nothing while off; on by default.
    void Record(Fn fn, std::string_view args, FT_STATUS status);
    void SetRecording(bool on);
    bool Recording() const { return recording.load(std::memory_order_relaxed); }
    std::vector<Call> Calls() const;
    void Clear();

private:
    // Relaxed: a call racing a switch may be recorded or not, and either is right.
    std::atomic<bool> recording{true};
    mutable std::mutex mutex;
    std::vector<Call> calls;  // a ring once it holds kCapacity
    std::size_t oldest = 0;
};

}  // namespace d2xx::sim
