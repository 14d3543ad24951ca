#include "AllocationCounter.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

// glibc's own allocator, which the interposed functions below count and forward to.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* memory, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
}

namespace bench {
namespace {

// One thread's counts. Each slot is written by its own thread only, so plain load-and-store
// increments are enough; readers on other threads see relaxed values, which is all a
// before-and-after difference needs.
struct Slot {
    std::atomic<int> tid{0};
    std::atomic<uint64_t> own{0};
    std::atomic<uint64_t> inBus{0};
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

void Bump(std::atomic<uint64_t>& counter) { counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

void Count()
{
    Slot* slot = mySlot;
    if (slot == nullptr) {
        const std::size_t index = slotsClaimed.fetch_add(1, std::memory_order_relaxed);
        slot = &slots[index < kSlots ? index : kSlots - 1];
        slot->tid.store(CurrentTid(), std::memory_order_relaxed);
        mySlot = slot;
    }
    Bump(busDepth > 0 ? slot->inBus : slot->own);
}

template <class Select>
AllocationCount Sum(Select select)
{
    AllocationCount total;
    const std::size_t claimed = std::min(slotsClaimed.load(std::memory_order_relaxed), kSlots);
    for (std::size_t i = 0; i < claimed; ++i) {
        if (!select(slots[i].tid.load(std::memory_order_relaxed))) continue;
        total.own += slots[i].own.load(std::memory_order_relaxed);
        total.inBus += slots[i].inBus.load(std::memory_order_relaxed);
    }
    return total;
}

}  // namespace

AllocationCount operator-(const AllocationCount& a, const AllocationCount& b)
{
    return {a.own - b.own, a.inBus - b.inBus};
}

AllocationCount AllocationsOf(int tid)
{
    return Sum([tid](int slotTid) { return slotTid == tid; });
}

AllocationCount AllAllocations()
{
    return Sum([](int) { return true; });
}

int CurrentTid()
{
    if (myTid == 0) myTid = static_cast<int>(syscall(SYS_gettid));
    return myTid;
}

BusCall::BusCall() { ++busDepth; }
BusCall::~BusCall() { --busDepth; }

}  // namespace bench

extern "C" {

void* malloc(std::size_t size) noexcept
{
    bench::Count();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    bench::Count();
    return __libc_calloc(count, size);
}

void* realloc(void* memory, std::size_t size) noexcept
{
    bench::Count();
    return __libc_realloc(memory, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    bench::Count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }

int posix_memalign(void** memory, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *memory = block;
    return 0;
}

}  // extern "C"
