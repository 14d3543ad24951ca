#include "ThreadCost.h"

#include <time.h>

#include <fstream>

namespace bench {
namespace {

double ProcessCpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// A thread of this process, by kernel id: the first field of its schedstat is its time on a CPU
// in nanoseconds. 0 for no thread.
double ThreadCpuSeconds(int tid)
{
    if (tid == 0) return 0;
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long ns = 0;
    stat >> ns;
    return ns * 1e-9;
}

double Allocations(const ThreadTally& tally) { return static_cast<double>(tally.allocations + tally.busAllocations); }

}  // namespace

CostSample::CostSample(const StreamThreads& threads, std::uintmax_t logBytes)
    : threads(threads),
      time(std::chrono::steady_clock::now()),
      processCpu(ProcessCpuSeconds()),
      receiveCpu(ThreadCpuSeconds(threads.receive)),
      dispatchCpu(ThreadCpuSeconds(threads.dispatch)),
      sourceCpu(ThreadCpuSeconds(threads.source)),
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

Counters CostSample::Since(const CostSample& start) const
{
    const double seconds = SecondsSince(start);
    const auto msPerSecond = [seconds](double cpuSeconds) { return cpuSeconds * 1e3 / seconds; };
    Counters counters;
    counters["cpu_ms_process"] = msPerSecond(processCpu - start.processCpu);
    counters["cpu_ms_receive"] = msPerSecond(receiveCpu - start.receiveCpu);
    counters["cpu_ms_dispatch"] = msPerSecond(dispatchCpu - start.dispatchCpu);
    if (threads.source != 0) counters["cpu_ms_source"] = msPerSecond(sourceCpu - start.sourceCpu);

    const ThreadTally onReceive = receive - start.receive;
    const ThreadTally onDispatch = dispatch - start.dispatch;
    const double ownReceive = receiveCpu - start.receiveCpu - onReceive.busSeconds - onReceive.handlerSeconds;
    const double ownDispatch = dispatchCpu - start.dispatchCpu - onDispatch.busSeconds - onDispatch.handlerSeconds;
    counters["cpu_ms_bus"] = msPerSecond(onReceive.busSeconds + onDispatch.busSeconds);
    counters["cpu_ms_handler"] = msPerSecond(onReceive.handlerSeconds + onDispatch.handlerSeconds);
    counters["cpu_ms_own"] = msPerSecond(ownReceive + ownDispatch);
    counters["cpu_ms_own_receive"] = msPerSecond(ownReceive);
    counters["cpu_ms_own_dispatch"] = msPerSecond(ownDispatch);

    counters["alloc_receive"] = static_cast<double>(onReceive.allocations) / seconds;
    counters["alloc_receive_bus"] = static_cast<double>(onReceive.busAllocations) / seconds;
    counters["alloc_dispatch"] = Allocations(onDispatch) / seconds;
    // In floating point: the threads' counts are read one after another, so an allocation made
    // meanwhile may land in one difference and not in another, and this one may come out at -1.
    const double others = Allocations(all - start.all) - Allocations(bench - start.bench) -
                          Allocations(source - start.source) - Allocations(onReceive) - Allocations(onDispatch);
    counters["alloc_other"] = others / seconds;
    counters["log_bytes"] = static_cast<double>(logBytes - start.logBytes) / seconds;
    if (reads.calls != start.reads.calls)
        counters["read_kib"] = static_cast<double>(reads.bytes - start.reads.bytes) / 1024 /
                               static_cast<double>(reads.calls - start.reads.calls);
    return counters;
}

}  // namespace bench
