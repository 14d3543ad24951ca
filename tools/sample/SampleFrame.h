#pragma once
// The sample frame format: a reference for kit developers who write their own packet handler.
// Every field is little-endian:
//
//   offset      size  field
//   0           4     sync word kSyncWord (bytes A5 5A 3C C3)
//   4           4     length: the whole frame in bytes, kMinFrame to kMaxFrame
//   8           4     sequence number, counting frames from 0
//   12          n     payload, length - 16 bytes
//   length - 4  4     CRC-32 (the zlib/Ethernet one) of every byte before it
//
// The sync word and the length come first so that a handler can judge a frame's start from the
// 11 bytes the module offers at least.

#include <cstdint>

namespace sample {

constexpr uint32_t kSyncWord = 0xC33C5AA5;
constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kTrailerSize = 4;
constexpr uint32_t kMinFrame = kHeaderSize + kTrailerSize;
// The module hands a packet over in place, and it can do so for any packet up to 64 KiB however
// the packet lies in its receive ring (the ring mirrors its first 64 KiB behind its end). A larger
// frame lying across the ring's end would never be offered whole.
constexpr uint32_t kMaxFrame = 65536;

uint32_t ReadLe32(const uint8_t* at);

// The frame's own length field; `frame` holds at least 8 bytes.
inline uint32_t ClaimedLength(const uint8_t* frame) { return ReadLe32(frame + 4); }
inline uint32_t FrameSequence(const uint8_t* frame) { return ReadLe32(frame + 8); }

// Writes the header and the CRC of the `length` bytes at `frame` (kMinFrame to kMaxFrame), whose
// payload the caller has written at frame + kHeaderSize.
void SealFrame(uint8_t* frame, uint32_t length, uint32_t sequence);

// The CRC over frame[0, length - 4) matches the one stored behind it; length is at least 4.
bool CrcMatches(const uint8_t* frame, uint32_t length);

// `length` bytes that are one whole frame: the sync word, a length field equal to `length` and
// within bounds, and a matching CRC.
bool IsIntactFrame(const uint8_t* frame, uint32_t length);

}  // namespace sample
