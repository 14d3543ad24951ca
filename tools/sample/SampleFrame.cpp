/*
 * Writes and checks sample frames a byte at a time, so neither the host's byte order nor the
 * buffer's alignment matters. Sealing and checking run the CRC over the same range, all but the
 * trailer.
 */
#include "SampleFrame.h"

#include <boost/crc.hpp>

namespace sample {

namespace {

void WriteLe32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Crc32(const uint8_t* data, uint32_t size)
{
    boost::crc_32_type crc;
    crc.process_bytes(data, size);
    return crc.checksum();
}

}  // namespace

uint32_t ReadLe32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void SealFrame(uint8_t* frame, uint32_t length, uint32_t sequence)
{
    WriteLe32(frame, kSyncWord);
    WriteLe32(frame + 4, length);
    WriteLe32(frame + 8, sequence);
    // Comes last, because the CRC covers the three header fields too.
    WriteLe32(frame + length - kTrailerSize, Crc32(frame, length - kTrailerSize));
}

bool CrcMatches(const uint8_t* frame, uint32_t length)
{
    return ReadLe32(frame + length - kTrailerSize) == Crc32(frame, length - kTrailerSize);
}

bool IsIntactFrame(const uint8_t* frame, uint32_t length)
{
    // The bounds come first: a length below 4 would wrap in CrcMatches.
    return length >= kMinFrame && length <= kMaxFrame && ReadLe32(frame) == kSyncWord &&
           ClaimedLength(frame) == length && CrcMatches(frame, length);
}

}  // namespace sample
