/*
 * Turns running totals into buckets: a background thread takes a reading at each interval, and
 * Sample stores the difference from the previous one as rates. The lock guards only the stop flag;
 * `last` and `buckets` need none, because Finish joins the thread before it touches them. Finish
 * may be called once, and the destructor calls it if nobody has.
 */
#include "replay/timeline/TimelineSampler.h"

namespace fpdconn {

TimelineSampler::TimelineSampler(std::function<Reading()> readFn) : read(std::move(readFn)), last(read())
{
    thread = std::thread([this] { Run(); });
}

TimelineSampler::~TimelineSampler()
{
    if (thread.joinable()) Finish();
}

void TimelineSampler::Run()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!wake.wait_for(guard, kInterval, [this] { return stopping; })) {
        // Released while sampling, so that Finish can set the flag without waiting for a reading.
        guard.unlock();
        Sample();
        guard.lock();
    }
}

void TimelineSampler::Sample()
{
    const Reading now = read();
    const double interval = now.seconds - last.seconds;
    // Also true for NaN. `last` stays as it was, so the bytes counted meanwhile go into the next
    // bucket.
    if (!(interval > 0)) return;
    const auto rate = [interval](uint64_t from, uint64_t to) { return (to - from) / interval / 1e6; };
    TimelineBucket bucket;
    bucket.begin = last.seconds;
    bucket.end = now.seconds;
    bucket.deliveredMBps = rate(last.deliveredBytes, now.deliveredBytes);
    bucket.droppedMBps = rate(last.droppedBytes, now.droppedBytes);
    if (now.ringFillBytes) bucket.ringFillMiB = *now.ringFillBytes / 1048576.0;
    bucket.longestParseMs = now.longestParse.count() / 1e6;
    bucket.longestReceiveMs = now.longestReceive.count() / 1e6;
    buckets.push_back(bucket);
    last = now;
}

std::vector<TimelineBucket> TimelineSampler::Finish()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
    // Covers the stretch since the thread's last reading, which is usually shorter than a full
    // interval.
    Sample();
    return std::move(buckets);
}

}  // namespace fpdconn
