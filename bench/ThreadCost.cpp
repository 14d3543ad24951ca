/*
 * Takes snapshots of what the streaming threads have used so far and turns two of them into rates.
 * Each snapshot combines the kernel's CPU times and wake counts with the tallies kept per thread,
 * the log's size and the bus reads. The difference splits the receive and dispatch threads' time
 * into bus, handler and the module's own share. Wakes per block are added afterwards from the
 * finished rates, so that step needs the counters made here.
 */
#include "ThreadCost.h"

#include "PacketStream.h"
#include "ProcTasks.h"

namespace bench {
namespace {

double Allocations(const ThreadTally& tally) { return static_cast<double>(tally.allocations + tally.busAllocations); }

}  // namespace

// The readings are taken one after another while the threads run, so they are close together but
// not one instant. A tid of 0 reads as no CPU time and no wakes, which lets a receiver without a
// monitor be sampled the same way.
CostSample::CostSample(const StreamThreads& threads, std::uintmax_t logBytes)
    : threads(threads),
      time(std::chrono::steady_clock::now()),
      processCpu(ProcessCpuSeconds()),
      receiveCpu(TaskCpuSeconds(threads.receive)),
      dispatchCpu(TaskCpuSeconds(threads.dispatch)),
      monitorCpu(TaskCpuSeconds(threads.monitor)),
      sourceCpu(TaskCpuSeconds(threads.source)),
      receiveWakes(TaskWakes(threads.receive)),
      dispatchWakes(TaskWakes(threads.dispatch)),
      monitorWakes(TaskWakes(threads.monitor)),
      sourceWakes(TaskWakes(threads.source)),
      all(TallyOfAll()),
      bench(TallyOf(threads.bench)),
      source(TallyOf(threads.source)),
      receive(TallyOf(threads.receive)),
      dispatch(TallyOf(threads.dispatch)),
      logBytes(logBytes),
      reads(ReadsSoFar())
{
}

double CostSample::SecondsSince(const CostSample& start) const
{
    return std::chrono::duration<double>(time - start.time).count();
}

// `start` must be the earlier sample, of the same threads: the counts are unsigned, and only this
// sample's ids decide which optional counters appear.
Counters CostSample::Since(const CostSample& start) const
{
    const double seconds = SecondsSince(start);
    // CPU milliseconds per second of wall time: 0.05 s of CPU over a 2 s window gives 25, and a
    // fully busy core gives 1000.
    const auto msPerSecond = [seconds](double cpuSeconds) { return cpuSeconds * 1e3 / seconds; };
    Counters counters;
    counters["cpu_ms_process"] = msPerSecond(processCpu - start.processCpu);
    counters["cpu_ms_receive"] = msPerSecond(receiveCpu - start.receiveCpu);
    counters["cpu_ms_dispatch"] = msPerSecond(dispatchCpu - start.dispatchCpu);
    // Zero without a monitor, so the own-time sum below holds either way; only the separate
    // counter is left out.
    const double monitor = monitorCpu - start.monitorCpu;
    if (threads.monitor != 0) counters["cpu_ms_monitor"] = msPerSecond(monitor);
    if (threads.source != 0) counters["cpu_ms_source"] = msPerSecond(sourceCpu - start.sourceCpu);

    const ThreadTally onReceive = receive - start.receive;
    const ThreadTally onDispatch = dispatch - start.dispatch;
    // What remains of the thread's CPU time: 0.30 s in all, less 0.10 s in the bus and 0.05 s in
    // the handler, leaves 0.15 s.
    const double ownReceive = receiveCpu - start.receiveCpu - onReceive.busSeconds - onReceive.handlerSeconds;
    const double ownDispatch = dispatchCpu - start.dispatchCpu - onDispatch.busSeconds - onDispatch.handlerSeconds;
    counters["cpu_ms_bus"] = msPerSecond(onReceive.busSeconds + onDispatch.busSeconds);
    counters["cpu_ms_handler"] = msPerSecond(onReceive.handlerSeconds + onDispatch.handlerSeconds);
    // The link monitor's few calls into the bus (FT_GetDeviceInfo, once a second while the link is
    // quiet) are not tallied apart: all its time is the module's own.
    counters["cpu_ms_own"] = msPerSecond(ownReceive + ownDispatch + monitor);
    counters["cpu_ms_own_receive"] = msPerSecond(ownReceive);
    counters["cpu_ms_own_dispatch"] = msPerSecond(ownDispatch);

    const auto perSecond = [seconds](uint64_t count) { return static_cast<double>(count) / seconds; };
    counters["wakes_per_s_receive"] = perSecond(receiveWakes - start.receiveWakes);
    counters["wakes_per_s_dispatch"] = perSecond(dispatchWakes - start.dispatchWakes);
    if (threads.monitor != 0) counters["wakes_per_s_monitor"] = perSecond(monitorWakes - start.monitorWakes);
    if (threads.source != 0) counters["wakes_per_s_source"] = perSecond(sourceWakes - start.sourceWakes);

    // The receive thread's allocations inside the bus are reported apart from the rest, while the
    // dispatch thread's are added together.
    counters["alloc_receive"] = static_cast<double>(onReceive.allocations) / seconds;
    counters["alloc_receive_bus"] = static_cast<double>(onReceive.busAllocations) / seconds;
    counters["alloc_dispatch"] = Allocations(onDispatch) / seconds;
    // In floating point: the threads' counts are read one after another, so an allocation made
    // meanwhile may land in one difference and not in another, and this one may come out at -1.
    const double others = Allocations(all - start.all) - Allocations(bench - start.bench) -
                          Allocations(source - start.source) - Allocations(onReceive) - Allocations(onDispatch);
    counters["alloc_other"] = others / seconds;
    // A rate like the others, in bytes per second; the unsigned difference relies on the log not
    // shrinking between the samples.
    counters["log_bytes"] = static_cast<double>(logBytes - start.logBytes) / seconds;
    // Mean size of a read; with no reads in the window the counter is left out instead of dividing
    // by zero.
    if (reads.calls != start.reads.calls)
        counters["read_kib"] = static_cast<double>(reads.bytes - start.reads.bytes) / 1024 /
                               static_cast<double>(reads.calls - start.reads.calls);
    return counters;
}

void AddWakesPerBlock(Counters& counters, uint64_t bytes, double seconds)
{
    // Without bytes the block rate would be zero and the divisions below meaningless.
    if (bytes == 0) return;
    // 6,553,600 bytes are 100 blocks of 64 KiB; over 2 s that is 50 a second, so 100 wakes a
    // second come to 2 per block.
    const double blocksPerSecond = static_cast<double>(bytes) / static_cast<double>(kSourceBlock) / seconds;
    counters["wakes_per_block_receive"] = counters.at("wakes_per_s_receive") / blocksPerSecond;
    counters["wakes_per_block_dispatch"] = counters.at("wakes_per_s_dispatch") / blocksPerSecond;
    // The source's rate exists only where its thread was known, and at() would throw on a missing
    // name.
    if (counters.count("wakes_per_s_source") != 0)
        counters["wakes_per_block_source"] = counters.at("wakes_per_s_source") / blocksPerSecond;
}

}  // namespace bench
