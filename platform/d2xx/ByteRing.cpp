/*
 * Keeps bytes in a circular buffer described by head and size; the write position is derived as
 * (head + size) modulo ringSize. Bytes enter through Put, or through Stage, a write in place,
 * Settle and then Commit. They leave through Peek and Drop, which Take combines. Queued and staged
 * bytes share one storage, and Reallocate lays both out from index 0 again.
 */
#include "ByteRing.h"

#include <algorithm>
#include <cstring>

namespace d2xx {

namespace {
// A ring of no bytes would hold the detector off for ever (and leave nothing to wrap around).
std::size_t AtLeastOne(std::size_t bytes) { return std::max<std::size_t>(bytes, 1); }
}  // namespace

ByteRing::ByteRing(std::size_t capacity)
    : storage(new uint8_t[AtLeastOne(capacity)]),
      ringSize(AtLeastOne(capacity)),
      capacity(AtLeastOne(capacity)) {}

std::size_t ByteRing::Put(const uint8_t* data, std::size_t count) {
    if (staged > 0) return 0;
    const std::size_t n = std::min(count, Room());
    // With ringSize 8, head 6 and size 1 the tail is 7, so five bytes go one to index 7 and four
    // to index 0.
    const std::size_t tail = (head + size) % ringSize;
    const std::size_t first = std::min(n, ringSize - tail);
    std::memcpy(storage.get() + tail, data, first);
    std::memcpy(storage.get(), data + first, n - first);
    size += n;
    return n;
}

std::size_t ByteRing::Take(uint8_t* out, std::size_t count) {
    const Oldest bytes = Peek(count);
    bytes.CopyTo(out);
    Drop(bytes.size());
    return bytes.size();
}

ByteRing::Oldest ByteRing::Peek(std::size_t count) const {
    const std::size_t n = std::min(count, size);
    Oldest bytes;
    bytes.first = storage.get() + head;
    bytes.firstSize = std::min(n, ringSize - head);
    bytes.second = storage.get();
    bytes.secondSize = n - bytes.firstSize;
    return bytes;
}

void ByteRing::Oldest::CopyTo(uint8_t* out) const {
    std::memcpy(out, first, firstSize);
    std::memcpy(out + firstSize, second, secondSize);
}

void ByteRing::Drop(std::size_t count) {
    head = (head + count) % ringSize;
    size -= count;
}

void ByteRing::Clear() {
    // The staged bytes, if any, start where the queued ones end; they stay.
    head = (head + size) % ringSize;
    cleared += size;
    size = 0;
}

void ByteRing::SetCapacity(std::size_t bytes) {
    capacity = AtLeastOne(bytes);
    Reallocate(std::max(capacity, size + staged), 0);
}

ByteRing::Block ByteRing::Stage(std::size_t count) {
    // The ring grows by the whole block beyond the larger of capacity and size, so a full queue
    // can still stage: capacity 8, size 8 and count 4 give 12 ring bytes plus 4 spare.
    if (StageMoves(count)) Reallocate(std::max(capacity, size) + count, count);
    const std::size_t tail = (head + size) % ringSize;
    staged = count;
    Block block;
    block.at = storage.get() + tail;
    block.length = count;
    block.start = storage.get();
    // With ringSize 12, tail 10 and count 4, two bytes land in the spare area at 12 and 13, and
    // Settle copies them to 0 and 1.
    block.past = tail + count > ringSize ? tail + count - ringSize : 0;
    return block;
}

void ByteRing::Block::Settle() const { std::memcpy(start, at + length - past, past); }

std::size_t ByteRing::Commit() {
    // Growing size moves the tail onto the first uncommitted byte, so a later Commit continues
    // there without copying.
    const std::size_t n = std::min(staged, Room());
    size += n;
    staged -= n;
    return n;
}

void ByteRing::Reallocate(std::size_t ringBytes, std::size_t spareBytes) {
    std::unique_ptr<uint8_t[]> fresh(new uint8_t[ringBytes + spareBytes]);
    const std::size_t kept = size + staged;  // both settled: in ring order from head
    const std::size_t first = std::min(kept, ringSize - head);
    std::memcpy(fresh.get(), storage.get() + head, first);
    std::memcpy(fresh.get() + first, storage.get(), kept - first);
    storage = std::move(fresh);
    ringSize = ringBytes;
    spare = spareBytes;
    head = 0;
}

}  // namespace d2xx
