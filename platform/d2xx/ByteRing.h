#pragma once
// The driver's receive queue as bytes: a bounded ring copied in and out in bulk. Not synchronised;
// its owner's lock guards it, except where a staged block says otherwise.
//
// Besides copying bytes in, a producer may stage a block: reserve room behind the queued bytes,
// write it there in place (one copy, from wherever the bytes come from) and then commit it, in
// parts if the queue is short of room. Staged bytes are not queued: Size, Take and Clear do not
// see them, and Put takes nothing while any wait, since they come first.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace d2xx {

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
    // The queued bytes Clear threw away, in all.
    uint64_t Cleared() const { return cleared; }

    // The oldest queued bytes, up to `count`, in place: one or two runs. They stay queued until
    // Drop, so a writer never writes over them; the owner decides who may copy them meanwhile.
    struct Oldest {
        const uint8_t* first = nullptr;
        std::size_t firstSize = 0;
        const uint8_t* second = nullptr;  // the rest, from the ring's start
        std::size_t secondSize = 0;
        std::size_t size() const { return firstSize + secondSize; }
        void CopyTo(uint8_t* out) const;
    };
    Oldest Peek(std::size_t count) const;
    void Drop(std::size_t count);  // at most Size()

    // Keeps the queued and the staged bytes; below their count the ring takes nothing until it
    // drains under it. A capacity of 0 counts as 1. Moves the storage: not while a staged block is
    // being written or bytes from Peek copied.
    void SetCapacity(std::size_t bytes);

    // `size` bytes reserved behind the queued ones, for their producer to write at `data`. The
    // ring is laid out so that they are contiguous: what lies past its end is moved to its start
    // by Settle, once written. Until committed no one else reads or writes them, so the producer
    // writes and settles them without the owner's lock.
    class Block {
    public:
        uint8_t* data() const { return at; }
        std::size_t size() const { return length; }
        void Settle() const;

    private:
        friend class ByteRing;
        uint8_t* at = nullptr;
        std::size_t length = 0;
        uint8_t* start = nullptr;  // the ring's first byte
        std::size_t past = 0;      // of the block's bytes, those beyond the ring's end
    };

    // Reserves a block of `count` bytes; at most one is staged at a time. Grows the storage where
    // it lacks the room (StageMoves), keeping the queued bytes.
    Block Stage(std::size_t count);
    bool StageMoves(std::size_t count) const { return ringSize - size < count || spare < count; }
    // Queues as many of the staged bytes as there is room for, in order; returns them.
    std::size_t Commit();
    std::size_t Staged() const { return staged; }
    void DropStaged() { staged = 0; }

private:
    void Reallocate(std::size_t ringBytes, std::size_t spareBytes);

    // The ring is `ringSize` bytes of `storage`; `spare` more follow it, where a staged block runs
    // on past the ring's end before it settles.
    std::unique_ptr<uint8_t[]> storage;
    std::size_t ringSize;  // >= capacity, and >= size + staged
    std::size_t spare = 0;
    std::size_t capacity;
    std::size_t head = 0;  // index of the oldest byte
    std::size_t size = 0;
    std::size_t staged = 0;  // bytes right behind the queued ones
    uint64_t cleared = 0;
};

}  // namespace d2xx
