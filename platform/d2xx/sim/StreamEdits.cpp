#include "StreamEdits.h"

#include <algorithm>

namespace d2xx::sim {

namespace {

// The garbage at a stream offset: the same for every run, and unlike any framing a handler expects
// (no run of a byte, no sync word but by chance).
uint8_t GarbageAt(uint64_t offset)
{
    uint64_t x = offset * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<uint8_t>(x);
}

}  // namespace

std::size_t EditPiece(const std::vector<StreamEdit>& edits, uint64_t offset, const uint8_t* in, std::size_t size,
                      uint8_t* out)
{
    std::copy(in, in + size, out);
    const uint64_t end = offset + size;
    for (const StreamEdit& edit : edits) {
        const uint64_t from = std::max(edit.offset, offset);
        const uint64_t to = std::min(edit.offset + (edit.kind == StreamEdit::Kind::Flip ? 1 : edit.length), end);
        for (uint64_t at = from; at < to && edit.kind != StreamEdit::Kind::Cut; ++at) {
            uint8_t& byte = out[at - offset];
            byte = edit.kind == StreamEdit::Kind::Flip ? byte ^ 0x01 : GarbageAt(at);
        }
    }
    // Cuts last, so that every other edit finds its bytes where the stream has them.
    const bool cuts = std::any_of(edits.begin(), edits.end(), [&](const StreamEdit& edit) {
        return edit.kind == StreamEdit::Kind::Cut && edit.offset < end && edit.offset + edit.length > offset;
    });
    if (!cuts) return size;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const uint64_t at = offset + i;
        const bool cut = std::any_of(edits.begin(), edits.end(), [at](const StreamEdit& edit) {
            return edit.kind == StreamEdit::Kind::Cut && at >= edit.offset && at - edit.offset < edit.length;
        });
        if (!cut) out[kept++] = out[i];
    }
    return kept;
}

}  // namespace d2xx::sim
