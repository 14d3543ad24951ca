#pragma once
// The driver's receive queue as bytes: a bounded ring copied in and out in bulk. Not synchronised;
// its owner's lock guards it.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace d2xx::sim {

class ByteRing {
public:
    explicit ByteRing(std::size_t capacity);

    std::size_t Size() const { return size; }
    std::size_t Room() const { return size < capacity ? capacity - size : 0; }

    // Copy in as much of `data` as there is room for, or out as much as is queued, up to `count`;
    // they return the bytes copied.
    std::size_t Put(const uint8_t* data, std::size_t count);
    std::size_t Take(uint8_t* out, std::size_t count);
    void Clear();

    // Keeps the queued bytes; below their count the ring takes nothing until it drains under it.
    // A capacity of 0 counts as 1.
    void SetCapacity(std::size_t bytes);

private:
    std::unique_ptr<uint8_t[]> storage;
    std::size_t storageSize;  // >= capacity, and >= size
    std::size_t capacity;
    std::size_t head = 0;  // index of the oldest byte
    std::size_t size = 0;
};

}  // namespace d2xx::sim
