#pragma once
// The detector's stream in the streaming benchmarks: 16 MiB of packets of random lengths from
// 1 KiB to 64 KiB, numbered from 0, sent over and over. The source copies it out; making packets on
// the fly would cost the source more than the path under test.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// The size of the source's pushes: the USB transfer size the connection asks the driver for.
constexpr std::size_t kSourceBlock = 64u << 10;

struct PacketStream {
    std::vector<uint8_t> bytes;
    uint32_t packets = 0;  // sequence numbers run from 0 to packets - 1, then start again
};

// Made once per process.
const PacketStream& SharedStream();

// Of the first `bytes` of the stream's endless repetition, those of the packets that lie wholly
// within them: what a receiver delivers of them, the rest being a packet begun.
uint64_t WholePacketBytes(const PacketStream& stream, uint64_t bytes);

// A SimDevice source's fill: the next bytes of the stream, from byte `from` of its endless
// repetition (a restarted source goes on where the stopped one left off: SimDevice::SourceBytes).
// Notes the source thread's id in `sourceTid`, which must outlive the source.
class StreamFill {
public:
    StreamFill(const PacketStream& stream, std::atomic<int>& sourceTid, uint64_t from);
    void operator()(uint8_t* block, std::size_t size);

private:
    const PacketStream* stream;
    std::atomic<int>* sourceTid;
    std::size_t at;
};

}  // namespace bench
