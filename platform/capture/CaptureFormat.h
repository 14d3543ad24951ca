#pragma once
// The capture file: a detector's byte stream as it arrived, cut into the blocks in which it came,
// each with its time, so that a replay can play it back as it came. `fpdconn stream --out` writes
// it and SimDevice::StartReplay plays it. Every field is little-endian.
//
//   header, kHeaderSize bytes
//     0    8   kMagic
//     8    4   version, kVersion
//     12   4   header size: a reader skips what it does not know of a longer header
//     16   8   the rate the stream came at, bytes per second (0: not known)
//     24   8   when the capture began, microseconds since 1970-01-01 00:00 UTC (signed)
//     32   16  the detector's serial number, zero-padded
//     48   16  zero
//   blocks, to the end of the file, each
//     0    8   microseconds from the capture's beginning to the block's arrival, never decreasing
//     8    4   size, 1 to kMaxBlock
//     12   size  the bytes
//
// A file that does not begin with kMagic is taken as raw bytes, without times.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace capture {

constexpr std::array<uint8_t, 8> kMagic = {'F', 'P', 'D', 'C', 'A', 'P', '\r', '\n'};
constexpr uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kSerialSize = 16;
constexpr std::size_t kBlockHeaderSize = 12;
// More than the module offers its handler at once (its 16 MiB ring and the 64 KiB mirror).
constexpr uint32_t kMaxBlock = 32u << 20;

struct Header {
    uint64_t bytesPerSecond = 0;
    int64_t beganUnixMicros = 0;
    std::string serialNumber;  // at most kSerialSize - 1 characters are kept
};

inline void PutLe(uint8_t* at, uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t GetLe(const uint8_t* at, std::size_t bytes)
{
    uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= uint64_t(at[i]) << (8 * i);
    return value;
}

inline std::array<uint8_t, kHeaderSize> EncodeHeader(const Header& header)
{
    std::array<uint8_t, kHeaderSize> bytes{};
    for (std::size_t i = 0; i < kMagic.size(); ++i) bytes[i] = kMagic[i];
    PutLe(&bytes[8], kVersion, 4);
    PutLe(&bytes[12], kHeaderSize, 4);
    PutLe(&bytes[16], header.bytesPerSecond, 8);
    PutLe(&bytes[24], static_cast<uint64_t>(header.beganUnixMicros), 8);
    for (std::size_t i = 0; i < header.serialNumber.size() && i < kSerialSize - 1; ++i)
        bytes[32 + i] = static_cast<uint8_t>(header.serialNumber[i]);
    return bytes;
}

inline std::array<uint8_t, kBlockHeaderSize> EncodeBlockHeader(uint64_t micros, uint32_t size)
{
    std::array<uint8_t, kBlockHeaderSize> bytes{};
    PutLe(&bytes[0], micros, 8);
    PutLe(&bytes[8], size, 4);
    return bytes;
}

}  // namespace capture
