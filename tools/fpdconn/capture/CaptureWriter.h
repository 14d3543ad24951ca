#pragma once
// Writes a capture file (capture/CaptureFormat.h): the header first, with the rate still unknown,
// then each block with its time since Begin, and at Finish the rate the stream came at over the
// header's. Begin and Finish on the command's thread, Block on the dispatch thread between them.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace fpdconn {

class CaptureWriter {
public:
    // `out` (seekable, binary) is borrowed.
    explicit CaptureWriter(std::ostream& out) : out(out) {}

    void Begin(const std::string& serialNumber);
    void Block(const uint8_t* data, std::size_t size);
    // `bytesPerSecond`: the rate to record, e.g. the bytes over the seconds connected.
    void Finish(double bytesPerSecond);

private:
    using Clock = std::chrono::steady_clock;

    std::ostream& out;
    Clock::time_point begun;
    int64_t beganUnixMicros = 0;
    std::string serial;
};

}  // namespace fpdconn
