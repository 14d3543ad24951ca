#include "os/Clock.h"

#include <windows.h>

#include <atomic>

namespace os {
namespace {

// Added to GetTickCount; only tests change it.
std::atomic<uint32_t> tickOffset{0};

}  // namespace

uint32_t TickCount()
{
    return GetTickCount() + tickOffset.load(std::memory_order_relaxed);
}

void SetTickCountForTesting(uint32_t value)
{
    tickOffset.store(value - GetTickCount(), std::memory_order_relaxed);
}

void SleepMs(uint32_t ms)
{
    Sleep(ms);
}

}  // namespace os
