/*
 * Queues bytes in a fixed buffer where `head` marks the oldest byte and `size` the count, so the
 * write position is derived and both copies may split at the buffer's end.
 */
#include "ByteRing.h"

#include <algorithm>
#include <cstring>

namespace d2xx::sim {

namespace {
// A ring of no bytes would hold the detector off for ever (and leave nothing to wrap around).
std::size_t AtLeastOne(std::size_t bytes) { return std::max<std::size_t>(bytes, 1); }
}  // namespace

ByteRing::ByteRing(std::size_t capacity)
    : storage(new uint8_t[AtLeastOne(capacity)]),
      storageSize(AtLeastOne(capacity)),
      capacity(AtLeastOne(capacity)) {}

std::size_t ByteRing::Put(const uint8_t* data, std::size_t count) {
    const std::size_t n = std::min(count, Room());
    // With storage 8, head 6 and size 1, a Put of 4 starts at index 7: one byte goes there and
    // three wrap to index 0.
    const std::size_t tail = (head + size) % storageSize;
    const std::size_t first = std::min(n, storageSize - tail);
    std::memcpy(storage.get() + tail, data, first);
    std::memcpy(storage.get(), data + first, n - first);
    size += n;
    return n;
}

std::size_t ByteRing::Take(uint8_t* out, std::size_t count) {
    const std::size_t n = std::min(count, size);
    const std::size_t first = std::min(n, storageSize - head);
    std::memcpy(out, storage.get() + head, first);
    std::memcpy(out + first, storage.get(), n - first);
    head = (head + n) % storageSize;
    size -= n;
    return n;
}

void ByteRing::Clear() {
    head = 0;
    size = 0;
}

void ByteRing::SetCapacity(std::size_t bytes) {
    bytes = AtLeastOne(bytes);
    const std::size_t newStorageSize = std::max(bytes, size);
    std::unique_ptr<uint8_t[]> newStorage(new uint8_t[newStorageSize]);
    // Take counts `size` down to 0, so the count is saved first. It also unwraps the bytes, which
    // is why `head` restarts at 0.
    const std::size_t kept = size;
    Take(newStorage.get(), kept);
    storage = std::move(newStorage);
    storageSize = newStorageSize;
    capacity = bytes;
    head = 0;
    size = kept;
}

}  // namespace d2xx::sim
