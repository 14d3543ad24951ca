#pragma once
// The packets the benchmarks stream: sync byte 0xA5, the total length (3 bytes, little-endian,
// 16 to 65,536), the sequence number (4 bytes), the payload, and an 8-byte seal, the Sum64 of
// everything before it. Unlike the tests' byte-wise checksum, the seal is checked at memory speed,
// so checking every byte does not hide the cost of the path that delivers them.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bench {

constexpr uint8_t kSync = 0xA5;
constexpr uint32_t kHeader = 8;
constexpr uint32_t kSeal = 8;
constexpr uint32_t kMinPacket = kHeader + kSeal;
constexpr uint32_t kMaxPacket = 65536;

// Reads every byte: the sum of the native 64-bit words, the last one zero-padded.
inline uint64_t Sum64(const uint8_t* data, std::size_t size)
{
    uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        sum += word;
    }
    uint64_t last = 0;
    std::memcpy(&last, data + i, size - i);
    return sum + last;
}

inline uint32_t PacketLength(const uint8_t* packet) { return packet[1] | (packet[2] << 8) | (packet[3] << 16); }

inline uint32_t PacketSequence(const uint8_t* packet)
{
    uint32_t sequence;
    std::memcpy(&sequence, packet + 4, 4);
    return sequence;
}

// Writes the header; the payload is the caller's; then Seal.
inline void StartPacket(uint8_t* packet, uint32_t sequence, uint32_t length)
{
    packet[0] = kSync;
    packet[1] = length & 0xFF;
    packet[2] = (length >> 8) & 0xFF;
    packet[3] = (length >> 16) & 0xFF;
    std::memcpy(packet + 4, &sequence, 4);
}

inline void Seal(uint8_t* packet, uint32_t length)
{
    const uint64_t sum = Sum64(packet, length - kSeal);
    std::memcpy(packet + length - kSeal, &sum, kSeal);
}

inline bool IsSealed(const uint8_t* packet, uint32_t length)
{
    uint64_t seal;
    std::memcpy(&seal, packet + length - kSeal, kSeal);
    return seal == Sum64(packet, length - kSeal);
}

}  // namespace bench
