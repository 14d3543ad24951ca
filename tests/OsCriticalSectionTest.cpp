// The spinning lock excludes, whether it spins or blocks at once.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "os/CriticalSection.h"

namespace {

TEST(OsCriticalSection, ExcludesWithAndWithoutSpinning)
{
    for (const uint32_t spinCount : {0u, 4000u}) {
        SCOPED_TRACE(spinCount);
        os::CriticalSection lock(spinCount);
        long counter = 0;  // plain on purpose: only the lock keeps the increments whole
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 50000; ++i) {
                    std::lock_guard<os::CriticalSection> guard(lock);
                    ++counter;
                }
            });
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(counter, 4 * 50000);
    }
}

}  // namespace
