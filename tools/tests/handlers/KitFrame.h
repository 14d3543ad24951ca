#pragma once
// A kit's framing of its own, unlike the sample frame, for the replay tests: a sync word, a type, the
// payload's length, a sequence number, the payload and a CRC-32 of everything from the type to the
// payload's end. Little-endian. The tests' captures are written to this layout by
// tools/tests/replay_truth.py.
//
//   0  4  kSync
//   4  1  type
//   5  4  payload length
//   9  4  sequence number
//   13 n  payload
//   13+n 4  CRC-32 (the zlib one) of bytes 4 to 13+n

#include <cstdint>

namespace kitframe {

constexpr uint8_t kSync[4] = {0xD5, 0x3A, 0x7E, 0x91};
constexpr uint32_t kHeader = 13;
constexpr uint32_t kOverhead = kHeader + 4;

inline uint32_t Le32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

}  // namespace kitframe
