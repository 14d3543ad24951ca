#pragma once
// A capture file read into memory for a replay: the bytes of one pass and the blocks they came in.
// The blocks are not listed but walked, from the bytes themselves: a capture of tiny blocks would
// take several times its size in a list.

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
    // Where the walk begins, for Next.
    std::size_t First() const { return firstBlock; }
    // The block at `cursor` (First() or where the call before left it), moving `cursor` past it;
    // false after the last. In order, never overlapping; between a capture's blocks lie their headers.
    bool Next(std::size_t& cursor, Block& block) const;

    std::vector<uint8_t> bytes;
    ReplayInfo info;  // info.blocks counts the blocks
    std::size_t firstBlock = 0;     // after a capture's header
    double rawBytesPerSecond = 0;   // a raw file's blocks' rate
};

// Reads `path`. A raw file (no capture header) is cut into blocks of 64 KiB timed at
// `rawBytesPerSecond`, which must then be above 0. Throws std::runtime_error saying what is wrong
// with the file: unreadable, too large to hold, a version or header this reader does not know, a
// block whose size is out of bounds or runs past the end, times going back, a rate beyond any
// detector's; also what is no regular file, without waiting on it (a FIFO, say).
Recording ReadRecording(const std::string& path, double rawBytesPerSecond);

// ReadRecording without the file, for bytes that never were one (a fuzz target's input); `name`
// stands for the path in what it throws.
Recording ParseRecording(std::vector<uint8_t> bytes, const std::string& name, double rawBytesPerSecond);

}  // namespace d2xx::sim
