#pragma once
// The simulated detector's side of the demo: an endless stream of sample frames of varying length,
// written into whatever blocks the paced source asks for, so that frames straddle the blocks, the
// driver's transfers and the end of the module's receive ring.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace fpdconn {

class FrameStream {
public:
    // Frame lengths are drawn uniformly from [minLength, maxLength], within the sample format's
    // bounds; the same seed gives the same stream.
    FrameStream(uint32_t minLength, uint32_t maxLength, unsigned seed);

    // The next `size` bytes of the stream. One thread at a time (the source's).
    void Fill(uint8_t* block, std::size_t size);

    // The sequence number of the frame being written: every frame written so far, whole or in
    // part, has at most this number. Any thread.
    uint32_t Producing() const { return producing.load(std::memory_order_relaxed); }

private:
    void NextFrame();

    std::mt19937 random;
    std::uniform_int_distribution<uint32_t> length;
    std::vector<uint8_t> frame;
    std::size_t offset = 0;  // of the next byte of `frame` to hand out
    uint32_t next = 0;       // the sequence number of the frame after `frame`
    // Relaxed: a reader wants a bound on the numbers written, not the bytes.
    std::atomic<uint32_t> producing{0};
};

}  // namespace fpdconn
