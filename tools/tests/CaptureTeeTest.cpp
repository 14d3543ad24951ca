// The capture a handler's run makes: every byte the dispatcher consumed, delivered or dropped, in
// the order it came, so that a replay of it sees the garbage too.

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "capture/CaptureFormat.h"
#include "capture/CaptureTee.h"
#include "capture/CaptureWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A packet is 4 bytes beginning with 'P'; anything else is garbage.
class FourBytePackets final : public IFpdPacketHandler {
public:
    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        if (data[0] != 'P') return false;
        *packetLength = 4;
        *isComplete = available >= 4;
        return true;
    }
    void OnPacketReceived(const uint8_t*, uint32_t, uint32_t) override { ++packets; }
    void OnConnectionStateChanged(int32_t, uint32_t) override {}
    int packets = 0;
};

// The blocks' bytes of a capture, back to back.
Bytes Stream(const std::string& file)
{
    const auto* at = reinterpret_cast<const uint8_t*>(file.data()) + capture::kHeaderSize;
    const auto* end = reinterpret_cast<const uint8_t*>(file.data()) + file.size();
    Bytes bytes;
    while (at + capture::kBlockHeaderSize <= end) {
        const auto size = static_cast<std::size_t>(capture::GetLe(at + 8, 4));
        at += capture::kBlockHeaderSize;
        bytes.insert(bytes.end(), at, at + size);
        at += size;
    }
    return bytes;
}

// Consumes `stream` as the dispatcher does: a byte at a time where no packet begins.
void Dispatch(IFpdPacketHandler& handler, const Bytes& stream)
{
    for (std::size_t at = 0; at < stream.size();) {
        bool complete = false;
        uint32_t length = 0;
        const auto available = static_cast<uint32_t>(stream.size() - at);
        if (!handler.ParsePacket(&stream[at], available, &complete, &length)) {
            ++at;
            continue;
        }
        if (!complete) break;
        handler.OnPacketReceived(&stream[at], length, 0);
        at += length;
    }
}

TEST(CaptureTeeTest, DroppedBytesAreWrittenInOrderBetweenThePackets)
{
    // Garbage before, between and after packets, and a run of garbage longer than the tee holds back.
    Bytes stream = {'x', 'y', 'P', '1', '2', '3', 'z', 'P', '4', '5', '6'};
    stream.insert(stream.end(), 70000, 'g');
    const Bytes tail = {'P', '7', '8', '9', 'q', 'r'};
    stream.insert(stream.end(), tail.begin(), tail.end());

    std::stringstream file;
    fpdconn::CaptureWriter writer(file);
    writer.Begin("TEE1");
    FourBytePackets packets;
    fpdconn::CaptureTee tee(packets, writer);
    Dispatch(tee, stream);
    tee.Flush();
    writer.Finish(0);

    EXPECT_EQ(packets.packets, 3);
    EXPECT_EQ(Stream(file.str()), stream);
}

}  // namespace
