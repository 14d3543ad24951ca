#include "ThreadCost.h"

#include <time.h>

#include <fstream>
#include <string>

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

AllocationCount AllocationsOfThread(int tid) { return tid == 0 ? AllocationCount{} : AllocationsOf(tid); }

double Total(const AllocationCount& count) { return static_cast<double>(count.own + count.inBus); }

}  // namespace

CostSample::CostSample(const StreamThreads& threads, std::uintmax_t logBytes)
    : threads(threads),
      time(std::chrono::steady_clock::now()),
      processCpu(ProcessCpuSeconds()),
      receiveCpu(ThreadCpuSeconds(threads.receive)),
      dispatchCpu(ThreadCpuSeconds(threads.dispatch)),
      sourceCpu(ThreadCpuSeconds(threads.source)),
      all(AllAllocations()),
      bench(AllocationsOfThread(threads.bench)),
      source(AllocationsOfThread(threads.source)),
      receive(AllocationsOfThread(threads.receive)),
      dispatch(AllocationsOfThread(threads.dispatch)),
      logBytes(logBytes),
      reads(ReadsSoFar())
{
}

double CostSample::SecondsSince(const CostSample& start) const
{
    return std::chrono::duration<double>(time - start.time).count();
}

void CostSample::Report(benchmark::State& state, const CostSample& start) const
{
    const double seconds = SecondsSince(start);
    const auto perSecond = [seconds](double amount) { return benchmark::Counter(amount / seconds); };
    const auto cpuMs = [&perSecond](double cpuSeconds) { return perSecond(cpuSeconds * 1e3); };
    state.counters["cpu_ms_process"] = cpuMs(processCpu - start.processCpu);
    state.counters["cpu_ms_receive"] = cpuMs(receiveCpu - start.receiveCpu);
    state.counters["cpu_ms_dispatch"] = cpuMs(dispatchCpu - start.dispatchCpu);
    if (threads.source != 0) state.counters["cpu_ms_source"] = cpuMs(sourceCpu - start.sourceCpu);

    const AllocationCount onReceive = receive - start.receive;
    const AllocationCount onDispatch = dispatch - start.dispatch;
    state.counters["alloc_receive"] = perSecond(static_cast<double>(onReceive.own));
    state.counters["alloc_receive_bus"] = perSecond(static_cast<double>(onReceive.inBus));
    state.counters["alloc_dispatch"] = perSecond(Total(onDispatch));
    // In floating point: the threads' counts are read one after another, so an allocation made
    // meanwhile may land in one difference and not in another, and this one may come out at -1.
    const double others = Total(all - start.all) - Total(bench - start.bench) -
                          Total(source - start.source) - Total(onReceive) - Total(onDispatch);
    state.counters["alloc_other"] = perSecond(others);
    state.counters["log_bytes"] = perSecond(static_cast<double>(logBytes - start.logBytes));
    if (reads.calls != start.reads.calls)
        state.counters["read_kib"] = static_cast<double>(reads.bytes - start.reads.bytes) / 1024 /
                                     static_cast<double>(reads.calls - start.reads.calls);
}

}  // namespace bench
