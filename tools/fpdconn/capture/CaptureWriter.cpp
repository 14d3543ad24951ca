/*
 * Encodes the header twice, first as a placeholder and at the end with the rate, and appends timed
 * blocks in between. The start time and serial number are kept from the first encoding so that the
 * second differs only in its rate. Block times come from the steady clock, so a change of the
 * system time does not disturb them.
 */
#include "capture/CaptureWriter.h"

#include <algorithm>

#include "capture/CaptureFormat.h"

namespace fpdconn {


void CaptureWriter::Begin(const std::string& serialNumber)
{
    serial = serialNumber;
    begun = Clock::now();
    beganUnixMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    capture::Header header;
    header.beganUnixMicros = beganUnixMicros;
    header.serialNumber = serial;
    const auto bytes = capture::EncodeHeader(header);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void CaptureWriter::Block(const uint8_t* data, std::size_t size)
{
    // Read once, so all pieces of a block larger than kMaxBlock carry the same time.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun).count();
    while (size > 0) {
        const auto piece = static_cast<uint32_t>(std::min<std::size_t>(size, capture::kMaxBlock));
        const auto header = capture::EncodeBlockHeader(static_cast<uint64_t>(micros), piece);
        out.write(reinterpret_cast<const char*>(header.data()), header.size());
        out.write(reinterpret_cast<const char*>(data), piece);
        data += piece;
        size -= piece;
    }
}

void CaptureWriter::Finish(double bytesPerSecond)
{
    capture::Header header;
    // A negative or NaN rate becomes 0, since std::max returns its first argument unless the
    // second is greater.
    header.bytesPerSecond = static_cast<uint64_t>(std::max(0.0, bytesPerSecond));
    header.beganUnixMicros = beganUnixMicros;
    header.serialNumber = serial;
    const auto bytes = capture::EncodeHeader(header);
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    out.seekp(0, std::ios::end);
}

}  // namespace fpdconn
