#pragma once
// The receive ring between the receive worker (its one producer) and the dispatch worker (its one
// consumer), without a lock. Behind the ring's end lies a mirror of its first BlockSize bytes, so
// that any unread span of up to BlockSize bytes can be read in place as one block, even where it
// wraps.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

template <uint32_t BlockSize, uint32_t BlockCount>
class CRecvBuffer {
public:
    static constexpr uint32_t kCapacity = BlockSize * BlockCount;
    static constexpr uint32_t kMirrorSize = BlockSize;
    // Positions follow the running totals modulo the capacity only if it divides 2^32.
    static_assert(kCapacity != 0 && (kCapacity & (kCapacity - 1)) == 0, "capacity: a power of two");
    static_assert(BlockSize <= kCapacity, "the mirror covers at most the whole ring");

    CRecvBuffer() = default;
    virtual ~CRecvBuffer() = default;
    CRecvBuffer(const CRecvBuffer&) = delete;
    CRecvBuffer& operator=(const CRecvBuffer&) = delete;

    // Producer. Appends the whole block, or nothing when it does not fit; returns what was written.
    uint32_t Write(const uint8_t* source, uint32_t length)
    {
        if (source == nullptr || length == 0 || length > FreeSize()) return 0;
        const uint32_t p = writePos;
        const uint32_t tail = std::min(length, capacity - p);
        CopyIn(p, source, tail);
        if (tail < length) {
            const uint32_t head = length - tail;
            std::memcpy(storage, source + tail, head);
            std::memcpy(storage + capacity, source + tail, std::min(head, BlockSize));
        }
        writePos = (p + length) % capacity;
        // Release: the bytes and their mirror are visible before the consumer sees them counted.
        produced.store(produced.load(std::memory_order_relaxed) + length, std::memory_order_release);
        return length;
    }

    // Producer.
    uint32_t FreeSize() const
    {
        // Acquire: pairs with Consume, so bytes are reused only after the consumer is done with them.
        return capacity - (produced.load(std::memory_order_relaxed) -
                           consumed.load(std::memory_order_acquire));
    }

    // Consumer.
    const uint8_t* ReadPtr() const { return storage + readPos; }
    uint32_t UnreadSize() const
    {
        // Acquire: pairs with Write, so the counted bytes are visible.
        return produced.load(std::memory_order_acquire) - consumed.load(std::memory_order_relaxed);
    }
    // How many bytes from ReadPtr lie in memory, through the mirror: at least BlockSize + 1.
    uint32_t ContiguousSize() const { return capacity + BlockSize - readPos; }
    // n is at most UnreadSize.
    void Consume(uint32_t n)
    {
        readPos = (readPos + n) % capacity;
        // Release: the consumer has finished with the bytes before the producer may overwrite them.
        consumed.store(consumed.load(std::memory_order_relaxed) + n, std::memory_order_release);
    }

    // Empties the ring. Neither side may be working on it meanwhile.
    void Reset()
    {
        readPos = 0;
        writePos = 0;
        consumed.store(0, std::memory_order_relaxed);
        produced.store(0, std::memory_order_relaxed);
        discardRequest.store(0, std::memory_order_relaxed);
    }

    // Any thread: empties the ring through the consumer, which drops every byte written so far
    // when it next calls ApplyDiscard. Bytes written afterwards are kept, so the producer may
    // restart at once, or run on.
    void DiscardWritten()
    {
        discardRequest.store(kDiscardPending | produced.load(std::memory_order_acquire),
                             std::memory_order_release);
    }

    bool IsDiscardPending() const { return discardRequest.load(std::memory_order_acquire) != 0; }

    // Consumer: carries out a pending DiscardWritten; returns how many unread bytes it dropped.
    uint32_t ApplyDiscard()
    {
        if (discardRequest.load(std::memory_order_relaxed) == 0) return 0;
        const uint64_t request = discardRequest.exchange(0, std::memory_order_acquire);
        const uint32_t stale = static_cast<uint32_t>(request) - consumed.load(std::memory_order_relaxed);
        // A consumer already past the mark (it read on before it saw the request) keeps its place.
        if (request == 0 || stale > UnreadSize()) return 0;
        Consume(stale);
        return stale;
    }

private:
    void CopyIn(uint32_t at, const uint8_t* source, uint32_t length)
    {
        std::memcpy(storage + at, source, length);
        if (at < BlockSize) std::memcpy(storage + capacity + at, source, std::min(BlockSize - at, length));
    }

    // Left uninitialised, so that its pages stay untouched until bytes arrive: the connection
    // object is created in zeroed pages, and a byte is read only after it was written.
    uint8_t storage[kCapacity + BlockSize];
    const uint32_t capacity = kCapacity;
    uint32_t readPos = 0;   // consumer's
    uint32_t writePos = 0;  // producer's
    std::atomic<uint32_t> consumed{0};  // written by the consumer only
    std::atomic<uint32_t> produced{0};  // written by the producer only
    static constexpr uint64_t kDiscardPending = uint64_t(1) << 32;
    std::atomic<uint64_t> discardRequest{0};  // kDiscardPending | the mark, or 0
};
