#pragma once
// The 32-bit millisecond tick counter of the system (it wraps about every 49.7 days) and sleeping.

#include <cstdint>

namespace os {

uint32_t TickCount();
// Shifts the counter so that it reads `value` now; lets tests run across the wrap point.
void SetTickCountForTesting(uint32_t value);

void SleepMs(uint32_t ms);

}  // namespace os
