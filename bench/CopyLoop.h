#pragma once
// Single-core memcpy bandwidth, the yardstick of the other figures: 64 KiB copies walking through
// a 16 MiB buffer, from its first half to its second, so that the copies touch as much memory as
// the receive ring holds.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

class CopyLoop {
public:
    static constexpr std::size_t kCopy = 64u << 10;
    static constexpr std::size_t kBuffer = 16u << 20;

    // Copies `bytes`, rounded up to whole copies; returns the bytes copied.
    std::size_t Copy(std::size_t bytes)
    {
        std::size_t done = 0;
        for (; done < bytes; done += kCopy) {
            std::memcpy(buffer.data() + kHalf + at, buffer.data() + at, kCopy);
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
            at = (at + kCopy) % kHalf;
        }
        return done;
    }

private:
    static constexpr std::size_t kHalf = kBuffer / 2;

    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBuffer, 0x3C);
    std::size_t at = 0;  // within the first half
};

}  // namespace bench
