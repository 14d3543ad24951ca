#include "ThreadTally.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace bench {
namespace {

// One thread's tallies. Each slot is written by its own thread only, so plain load-and-store
// increments are enough; readers on other threads see relaxed values, which is all a
// before-and-after difference needs.
struct Slot {
    std::atomic<int> tid{0};
    std::atomic<uint64_t> allocations{0};
    std::atomic<uint64_t> busAllocations{0};
    std::atomic<uint64_t> busCalls{0};
    std::atomic<uint64_t> busNs{0};
    std::atomic<uint64_t> handlerNs{0};
};

// Threads beyond the table share its last slot: the benchmarks start a few hundred at most.
constexpr std::size_t kSlots = 4096;
Slot slots[kSlots];
std::atomic<std::size_t> slotsClaimed{0};

// Constant-initialised thread-locals of the executable: reading them neither allocates nor
// calls into the loader, so the allocator may use them.
thread_local Slot* mySlot = nullptr;
thread_local int busDepth = 0;
thread_local int myTid = 0;

Slot& MySlot()
{
    if (mySlot == nullptr) {
        const std::size_t index = slotsClaimed.fetch_add(1, std::memory_order_relaxed);
        mySlot = &slots[index < kSlots ? index : kSlots - 1];
        mySlot->tid.store(CurrentTid(), std::memory_order_relaxed);
    }
    return *mySlot;
}

void Add(std::atomic<uint64_t>& counter, uint64_t amount)
{
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

template <class Select>
ThreadTally Sum(Select select)
{
    uint64_t busNs = 0;
    uint64_t handlerNs = 0;
    ThreadTally total;
    const std::size_t claimed = std::min(slotsClaimed.load(std::memory_order_relaxed), kSlots);
    for (std::size_t i = 0; i < claimed; ++i) {
        const Slot& slot = slots[i];
        if (!select(slot.tid.load(std::memory_order_relaxed))) continue;
        total.allocations += slot.allocations.load(std::memory_order_relaxed);
        total.busAllocations += slot.busAllocations.load(std::memory_order_relaxed);
        total.busCalls += slot.busCalls.load(std::memory_order_relaxed);
        busNs += slot.busNs.load(std::memory_order_relaxed);
        handlerNs += slot.handlerNs.load(std::memory_order_relaxed);
    }
    total.busSeconds = static_cast<double>(busNs) * 1e-9;
    total.handlerSeconds = static_cast<double>(handlerNs) * 1e-9;
    return total;
}

uint64_t ThreadCpuNs()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

ThreadTally operator-(const ThreadTally& a, const ThreadTally& b)
{
    return {a.allocations - b.allocations, a.busAllocations - b.busAllocations, a.busCalls - b.busCalls,
            a.busSeconds - b.busSeconds, a.handlerSeconds - b.handlerSeconds};
}

ThreadTally TallyOf(int tid)
{
    if (tid == 0) return {};
    return Sum([tid](int slotTid) { return slotTid == tid; });
}

ThreadTally TallyOfAll()
{
    return Sum([](int) { return true; });
}

int CurrentTid()
{
    if (myTid == 0) myTid = static_cast<int>(syscall(SYS_gettid));
    return myTid;
}

InCall::InCall(Kind kind) : kind(kind), startNs(ThreadCpuNs())
{
    if (kind == kBus) ++busDepth;
}

InCall::~InCall()
{
    const uint64_t ns = ThreadCpuNs() - startNs;
    Slot& slot = MySlot();
    if (kind == kBus) {
        --busDepth;
        Add(slot.busCalls, 1);
        Add(slot.busNs, ns);
    } else {
        Add(slot.handlerNs, ns);
    }
}

void CountAllocation()
{
    Slot& slot = MySlot();
    Add(busDepth > 0 ? slot.busAllocations : slot.allocations, 1);
}

}  // namespace bench
