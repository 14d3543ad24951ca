#pragma once
// The channels a Pipe compares: the module's receive ring, read in place, and Boost's lock-free
// SPSC queue of bytes with bulk push and pop, of the same capacity.

#include <boost/lockfree/spsc_queue.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "PacketFraming.h"
#include "RecvBuffer.h"

namespace bench {

// The connection's ring type.
using Ring = CRecvBuffer<65536, 256>;

class RingChannel {
public:
    std::size_t Offer(const uint8_t* data, std::size_t size) { return ring->Write(data, static_cast<uint32_t>(size)); }

    // A packet of at most the ring's block size lies in one piece at ReadPtr.
    bool TakePacket(uint32_t packet, uint64_t& sum)
    {
        if (ring->UnreadSize() < packet) return false;
        sum += Sum64(ring->ReadPtr(), packet);
        ring->Consume(packet);
        return true;
    }

private:
    // 16 MiB: on the heap, as in the connection; value-initialised, so its pages are touched.
    std::unique_ptr<Ring> ring = std::make_unique<Ring>();
};

class SpscChannel {
public:
    std::size_t Offer(const uint8_t* data, std::size_t size) { return queue.push(data, size); }

    bool TakePacket(uint32_t packet, uint64_t& sum)
    {
        filled += queue.pop(buffer.data() + filled, packet - filled);
        if (filled < packet) return false;
        sum += Sum64(buffer.data(), packet);
        filled = 0;
        return true;
    }

private:
    boost::lockfree::spsc_queue<uint8_t> queue{Ring::kCapacity};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kMaxPacket);
    uint32_t filled = 0;  // bytes of the current packet popped so far
};

}  // namespace bench
