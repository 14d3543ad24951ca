#pragma once
// The process's threads as the kernel counts them (/proc/self/task): which there are, and per
// thread its time on a CPU and how often it went to sleep, each sleep being a wake-up to come.

#include <cstdint>
#include <vector>

namespace bench {

// Kernel thread ids, in no order.
std::vector<int> TaskIds();

// 0 for tid 0 or a thread that has ended.
double TaskCpuSeconds(int tid);
// The thread's voluntary context switches: each time it blocked (a wait, a sleep, a lock), to be
// woken again.
uint64_t TaskWakes(int tid);

// The CPU time of the whole process, every thread's that ran.
double ProcessCpuSeconds();

// The process's resident memory in KiB.
uint64_t ResidentKib();

}  // namespace bench
