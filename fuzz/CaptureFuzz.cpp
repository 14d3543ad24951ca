// The reader of capture files, which takes whatever file a user hands to `fpdconn replay`: the
// input is the file's bytes, a capture (capture/CaptureFormat.h) or raw. It either refuses them
// with std::runtime_error (anything else thrown escapes, and libFuzzer reports it) or gives a
// recording of those very bytes whose blocks, at least one, lie in them in order without
// overlapping, each of 1 to kMaxBlock bytes, at times that never go back, and whose info counts
// the blocks and their bytes. The bytes are copied to a vector of their own size, so
// AddressSanitizer catches a read past the end of the file.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "Check.h"
#include "capture/CaptureFormat.h"
#include "d2xx/sim/Recording.h"

using fuzzing::Check;

namespace {

// What `fpdconn replay` plays a raw file at without --rate.
constexpr double kRawBytesPerSecond = 40e6;

void CheckBlocks(const d2xx::sim::Recording& recording)
{
    std::size_t end = 0;  // of the block before
    std::chrono::microseconds before{0};
    uint64_t sum = 0;
    uint64_t count = 0;
    d2xx::sim::Recording::Block block;
    for (std::size_t cursor = recording.First(); recording.Next(cursor, block); ++count) {
        Check(block.size >= 1 && block.size <= capture::kMaxBlock, "a block's size in bounds");
        Check(block.offset >= end, "blocks in order, without overlapping");
        Check(block.offset <= recording.bytes.size() && block.size <= recording.bytes.size() - block.offset,
              "a block inside the bytes");
        Check(block.at >= before, "times never go back");
        end = block.offset + block.size;
        before = block.at;
        sum += block.size;
    }
    Check(count >= 1, "at least one block");
    Check(recording.info.blocks == count, "info counts the blocks");
    Check(recording.info.bytes == sum, "info counts the blocks' bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    d2xx::sim::Recording recording;
    try {
        recording = d2xx::sim::ParseRecording(file, "input", kRawBytesPerSecond);
    } catch (const std::runtime_error&) {
        return 0;
    }
    Check(recording.bytes == file, "the recording holds the file's bytes");
    CheckBlocks(recording);
    return 0;
}
