#pragma once
// A capture file read into memory for a replay: the bytes of one pass and the blocks they came in.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SimBus.h"

namespace d2xx::sim {

struct Recording {
    struct Block {
        std::chrono::microseconds at;  // from the beginning, never decreasing
        std::size_t offset;            // into bytes
        std::size_t size;              // at least 1
    };
    std::vector<uint8_t> bytes;
    std::vector<Block> blocks;  // in order, covering `bytes` without gaps
    ReplayInfo info;
};

// Reads `path`. A raw file (no capture header) is cut into blocks of 64 KiB timed at
// `rawBytesPerSecond`, which must then be above 0. Throws std::runtime_error saying what is wrong
// with the file: unreadable, too large to hold, a version or header this reader does not know, a
// block whose size is out of bounds or runs past the end, times going back.
Recording ReadRecording(const std::string& path, double rawBytesPerSecond);

}  // namespace d2xx::sim
