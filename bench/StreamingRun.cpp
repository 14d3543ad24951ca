#include "StreamingRun.h"

#include <atomic>

#include "AllocationCounter.h"
#include "BusCallHooks.h"
#include "CountingHandler.h"
#include "PacketStream.h"
#include "SimConnection.h"
#include "ThreadCost.h"
#include "Waiting.h"

namespace bench {

double StreamThroughWindow(benchmark::State& state, double bytesPerSecond, uint64_t warmUpBytes,
                           std::chrono::milliseconds window)
{
    const PacketStream& stream = SharedStream();
    CountingHandler handler(stream.packets);
    SimConnection link(handler);
    if (link.OpenStatus() != CONN_OK) {
        state.SkipWithError("the connection did not open");
        return 0;
    }
    std::atomic<int> sourceTid{0};
    link.Detector().StartSource(bytesPerSecond, kSourceBlock, StreamFill(stream, sourceTid));
    if (!WaitUntil([&] { return handler.bytes.load() >= warmUpBytes && handler.packets.load() > 0; })) {
        state.SkipWithError("the stream did not start");
        return 0;
    }

    const StreamThreads threads{CurrentTid(), sourceTid.load(), ReceiveWorkerTid(), handler.dispatchTid.load()};
    const uint64_t bytesBefore = handler.bytes.load();
    const CostSample before(threads, link.LogBytes());
    SleepThrough(state, window);
    const CostSample after(threads, link.LogBytes());
    const uint64_t bytes = handler.bytes.load() - bytesBefore;

    if (handler.bad.load() != 0) {
        state.SkipWithError("packets were lost or corrupted");
        return 0;
    }
    after.Report(state, before);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    return static_cast<double>(bytes) / after.SecondsSince(before);
}

}  // namespace bench
