#pragma once
// Samples a running replay for its timeline on a thread of its own, every few milliseconds, so
// that a stall of 50 ms shows as several empty buckets: each reading's counters, less the
// previous reading's, over the time between them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "replay/timeline/TimelineInput.h"

namespace fpdconn {

class TimelineSampler {
public:
    struct Reading {
        double seconds;
        uint64_t deliveredBytes;  // running totals
        uint64_t droppedBytes;
        std::optional<uint64_t> ringFillBytes;  // absent where not known
        // The longest of each callback since the previous reading (0 with none).
        std::chrono::nanoseconds longestParse;
        std::chrono::nanoseconds longestReceive;
    };

    static constexpr std::chrono::milliseconds kInterval{10};

    // `read` is called on the sampler's thread, first now, and must be safe there.
    explicit TimelineSampler(std::function<Reading()> read);
    ~TimelineSampler();
    TimelineSampler(const TimelineSampler&) = delete;
    TimelineSampler& operator=(const TimelineSampler&) = delete;

    // Takes a last reading, stops the thread and hands over the buckets.
    std::vector<TimelineBucket> Finish();

private:
    void Run();
    void Sample();  // on the sampler's thread, or once it is stopped

    const std::function<Reading()> read;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;  // under lock
    // The sampler thread's until it is joined.
    Reading last;
    std::vector<TimelineBucket> buckets;
    std::thread thread;  // last: starts once the rest is ready
};

}  // namespace fpdconn
