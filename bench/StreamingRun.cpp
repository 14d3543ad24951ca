/*
 * Runs the shared stream through a receiver and measures one window of it. The source starts
 * first, warm-up passes, and only then are the thread ids collected and the window enclosed
 * between two cost samples, whose difference becomes the run's costs. The benchmark wrapper
 * supplies a sleep as the window and copies the result into the benchmark's counters.
 */
#include "StreamingRun.h"

#include <atomic>

#include "PacketStream.h"
#include "Waiting.h"

namespace bench {

WindowRun RunWindow(StreamReceiver& receiver, double bytesPerSecond, uint64_t warmUpBytes,
                    const std::function<void()>& window)
{
    WindowRun run;
    if (!receiver.IsOpen()) {
        run.error = "the receiver did not open";
        return run;
    }
    std::atomic<int> sourceTid{0};
    // The receiver's count carries over from earlier runs, so warm-up is measured from here.
    const uint64_t delivered = receiver.DeliveredBytes();
    d2xx::sim::SimDevice& detector = receiver.Detector();
    detector.StartSource(bytesPerSecond, kSourceBlock, StreamFill(SharedStream(), sourceTid, detector.SourceBytes()));
    // The byte count alone is not enough: the samples below need the ids of the source, receiving
    // and consuming threads, each 0 until that thread has shown itself.
    const bool started = WaitUntil([&] {
        return receiver.DeliveredBytes() - delivered > warmUpBytes && receiver.ConsumerTid() != 0 &&
               receiver.ReceiveTid() != 0 && sourceTid.load() != 0;
    });
    if (!started) {
        run.error = "the stream did not start";
        return run;
    }

    const StreamThreads threads{CurrentTid(), sourceTid.load(), receiver.ReceiveTid(), receiver.ConsumerTid(),
                                receiver.MonitorTid()};
    // Read just outside the two samples, so the bytes cover slightly more than the timed span.
    const uint64_t bytesBefore = receiver.DeliveredBytes();
    const CostSample before(threads, receiver.LogBytes());
    window();
    const CostSample after(threads, receiver.LogBytes());
    run.bytes = receiver.DeliveredBytes() - bytesBefore;
    run.seconds = after.SecondsSince(before);
    run.costs = after.Since(before);
    AddWakesPerBlock(run.costs, run.bytes, run.seconds);
    detector.StopSource();
    // Checked last, so a corrupt run still carries its costs and bytes along with the error.
    if (receiver.Corrupted()) run.error = "bytes were lost or corrupted";
    return run;
}

WindowRun StreamThroughWindow(benchmark::State& state, StreamReceiver& receiver, double bytesPerSecond,
                              uint64_t warmUpBytes, std::chrono::milliseconds window)
{
    WindowRun run = RunWindow(receiver, bytesPerSecond, warmUpBytes, [&] { SleepThrough(state, window); });
    if (!run.error.empty()) {
        state.SkipWithError(run.error.c_str());
        return run;
    }
    // Reached only without an error, so a skipped benchmark reports no cost counters.
    for (const auto& [name, value] : run.costs) state.counters[name] = value;
    state.SetBytesProcessed(static_cast<int64_t>(run.bytes));
    return run;
}

}  // namespace bench
