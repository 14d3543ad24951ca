#pragma once
// A small packet framing for tests: sync byte 0xA5, total length (3 bytes, little-endian, 11 to
// 65,536), sequence number (4 bytes), payload, and a 24-bit FNV-1a checksum of everything before it.
// The handler checks every byte of every packet it receives.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "IFpdPacketHandler.h"

namespace fpdtest {

constexpr uint8_t kSync = 0xA5;
constexpr uint32_t kHeader = 8;
constexpr uint32_t kMinPacket = kHeader + 3;
constexpr uint32_t kMaxPacket = 65536;

inline uint32_t Checksum(const uint8_t* data, uint32_t size)
{
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash & 0xFFFFFF;
}

inline void AppendPacket(std::vector<uint8_t>& stream, uint32_t sequence, uint32_t length)
{
    const std::size_t at = stream.size();
    stream.resize(at + length);
    uint8_t* p = stream.data() + at;
    p[0] = kSync;
    p[1] = length & 0xFF;
    p[2] = (length >> 8) & 0xFF;
    p[3] = (length >> 16) & 0xFF;
    std::memcpy(p + 4, &sequence, 4);
    for (uint32_t i = kHeader; i < length - 3; ++i) p[i] = static_cast<uint8_t>(sequence * 31 + i);
    const uint32_t sum = Checksum(p, length - 3);
    p[length - 3] = sum & 0xFF;
    p[length - 2] = (sum >> 8) & 0xFF;
    p[length - 1] = (sum >> 16) & 0xFF;
}

// `count` packets numbered from `first`, of random lengths in [minLength, maxLength].
inline std::vector<uint8_t> MakeStream(uint32_t first, uint32_t count, uint32_t minLength = kMinPacket,
                                       uint32_t maxLength = kMaxPacket, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> length(minLength, maxLength);
    std::vector<uint8_t> stream;
    for (uint32_t i = 0; i < count; ++i) AppendPacket(stream, first + i, length(random));
    return stream;
}

// ParsePacket's answer for this framing: a frame starts here when its sync byte, length and, once
// complete, checksum agree. A framing of frames up to `longest` bytes claims one longer than a
// packet can be by its header alone, as a kit's framing would that takes the module for one that
// delivers them.
inline bool ParseFrame(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength,
                       uint32_t longest = kMaxPacket)
{
    if (data[0] != kSync) return false;
    const uint32_t length = data[1] | (data[2] << 8) | (data[3] << 16);
    if (length < kMinPacket || length > longest) return false;
    *packetLength = length;
    *isComplete = length <= available;
    if (!*isComplete || length > kMaxPacket) return true;
    const uint32_t sum = data[length - 3] | (data[length - 2] << 8) | (data[length - 1] << 16);
    return sum == Checksum(data, length - 3);
}

class TestHandler : public IFpdPacketHandler {
public:
    // Claims frames up to `longest` bytes (see ParseFrame).
    explicit TestHandler(uint32_t longest = kMaxPacket) : longest(longest) {}

    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        ++parses;
        lastOffered = data;
        lastAvailable = available;
        if (available < kMinPacket) ++contractBroken;
        return ParseFrame(data, available, isComplete, packetLength, longest);
    }

    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        if (packet != lastOffered || reserved != 0 || length > lastAvailable) ++contractBroken;
        uint32_t sequence;
        std::memcpy(&sequence, packet + 4, 4);
        std::lock_guard<std::mutex> guard(lock);
        if (!sequences.empty() && sequence != sequences.back() + 1) ++gaps;
        sequences.push_back(sequence);
        offsets.push_back(packet);
        bytes += length;
        ++packets;
    }

    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override
    {
        std::lock_guard<std::mutex> guard(lock);
        states.push_back({state, reserved});
    }

    std::vector<uint32_t> Sequences()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sequences;
    }

    std::vector<std::pair<int32_t, uint32_t>> States()
    {
        std::lock_guard<std::mutex> guard(lock);
        return states;
    }

    std::atomic<uint64_t> parses{0};
    std::atomic<uint64_t> packets{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> gaps{0};
    std::atomic<uint64_t> contractBroken{0};
    std::vector<const uint8_t*> offsets;  // under lock

private:
    const uint32_t longest;
    const uint8_t* lastOffered = nullptr;
    uint32_t lastAvailable = 0;
    std::mutex lock;
    std::vector<uint32_t> sequences;
    std::vector<std::pair<int32_t, uint32_t>> states;
};

}  // namespace fpdtest
