#pragma once
// The counters of what a connection did on its packet handler's behalf, behind
// GetFpdConnectionStats. Each is written by one thread (the dispatch worker), so it is advanced by
// a relaxed load and store, no read-modify-write; any thread reads it. Relaxed, because a reader
// wants each figure whole, not an order between them. handlerExceptions alone has two writers (the
// dispatch worker and the link monitor) and is added to atomically.

#include <atomic>
#include <cstdint>

#include "FpdConnStats.h"

class CStatCounter {
public:
    // By the counter's one writer.
    void Add(uint64_t n) { value.store(value.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
    uint64_t Get() const { return value.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> value{0};
};

struct CConnStats {
    CStatCounter deliveredPackets;
    CStatCounter deliveredBytes;
    CStatCounter droppedBytes;
    CStatCounter oversizedPackets;
    CStatCounter zeroLengthPackets;
    CStatCounter discardedBytes;
    std::atomic<uint64_t> handlerExceptions{0};

    // The whole record, nSize set to its full size.
    FpdConnStats Snapshot() const;
};
