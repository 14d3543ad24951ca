/*
 * Makes one sealed sample frame at a time and hands it out in pieces of whatever size is asked.
 */
#include "demo/FrameStream.h"

#include <algorithm>
#include <cstring>

#include "sample/SampleFrame.h"

namespace fpdconn {

// After clamping, the lower bound must not exceed the upper one, as the distribution requires.
FrameStream::FrameStream(uint32_t minLength, uint32_t maxLength, unsigned seed)
    : random(seed), length(std::max(minLength, sample::kMinFrame), std::min(maxLength, sample::kMaxFrame))
{
}

void FrameStream::Fill(uint8_t* block, std::size_t size)
{
    while (size > 0) {
        // Also true at the start, when the frame is empty and the offset 0.
        if (offset == frame.size()) NextFrame();
        const std::size_t n = std::min(size, frame.size() - offset);
        std::memcpy(block, frame.data() + offset, n);
        offset += n;
        block += n;
        size -= n;
    }
}

void FrameStream::NextFrame()
{
    const uint32_t sequence = next++;
    frame.resize(length(random));
    // Any payload would do; one that changes with the frame keeps spliced pieces of different
    // frames from looking alike.
    for (std::size_t i = sample::kHeaderSize; i < frame.size() - sample::kTrailerSize; ++i)
        frame[i] = static_cast<uint8_t>(sequence + i);
    sample::SealFrame(frame.data(), static_cast<uint32_t>(frame.size()), sequence);
    offset = 0;
    // Stored before Fill copies the frame's first byte, so the bound holds for the bytes handed
    // out.
    producing.store(sequence, std::memory_order_relaxed);
}

}  // namespace fpdconn
