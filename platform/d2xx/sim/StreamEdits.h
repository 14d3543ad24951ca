#pragma once
// A replay's edits of its stream (StreamEdit), applied piece by piece as the stream is played.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SimBus.h"

namespace d2xx::sim {

// Copies the `size` bytes of the stream at `offset` to `out` as the edits change them and returns
// how many it wrote: fewer than `size` by the bytes cut.
std::size_t EditPiece(const std::vector<StreamEdit>& edits, uint64_t offset, const uint8_t* in, std::size_t size,
                      uint8_t* out);

}  // namespace d2xx::sim
