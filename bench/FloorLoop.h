#pragma once
// The floor under the module's receive path on the simulated bus: the least any design of its
// shape can do. A reader thread waits for the driver's event and reads what the driver holds, in
// FT_Reads of at most 64 KiB, copying each block once into a 16 MiB buffer and handing it over;
// a consumer thread, woken for it, checks every byte against the stream (the handler's part).
// Nothing else: no packets, no log, no link monitor.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "BenchBus.h"
#include "PacketStream.h"
#include "StreamingRun.h"
#include "d2xx/D2xx.h"
#include "os/AutoResetEvent.h"

namespace bench {

class FloorLoop final : public StreamReceiver {
public:
    // Opens the detector on a fresh bus and starts both threads.
    explicit FloorLoop(const PacketStream& stream);
    ~FloorLoop() override;
    FloorLoop(const FloorLoop&) = delete;
    FloorLoop& operator=(const FloorLoop&) = delete;

    bool IsOpen() const override { return handle != nullptr; }
    d2xx::sim::SimDevice& Detector() override { return detector.device; }
    uint64_t DeliveredBytes() const override { return consumed.load(std::memory_order_relaxed); }
    bool Corrupted() const override { return mismatches.load(std::memory_order_relaxed) != 0; }
    int ReceiveTid() const override { return readerTid.load(std::memory_order_relaxed); }
    int ConsumerTid() const override { return consumerTid.load(std::memory_order_relaxed); }
    int MonitorTid() const override { return 0; }
    std::uintmax_t LogBytes() const override { return 0; }

private:
    static constexpr std::size_t kRead = 64u << 10;
    static constexpr std::size_t kBuffer = 16u << 20;

    void Read();
    void Consume();
    // Copies `size` bytes into the buffer at stream position `at`; whether the buffer holds the
    // stream's bytes there.
    void Store(const uint8_t* data, std::size_t size, uint64_t at);
    bool Matches(uint64_t at, std::size_t size) const;

    const PacketStream& stream;
    BenchDetector detector;
    os::AutoResetEvent arrived;  // the driver's: bytes are queued
    os::AutoResetEvent handed;   // the reader's: bytes are in the buffer
    os::AutoResetEvent freed;    // the consumer's: room in the buffer
    FT_HANDLE handle = nullptr;
    std::vector<uint8_t> block = std::vector<uint8_t>(kRead);
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBuffer);  // value-initialised: pages touched
    // The reader publishes `written` after storing (release), the consumer `consumed` after
    // checking (release); each acquires the other's before touching the bytes between.
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> consumed{0};
    std::atomic<uint64_t> mismatches{0};
    std::atomic<int> readerTid{0};
    std::atomic<int> consumerTid{0};
    std::atomic<bool> stop{false};
    std::thread reader;    // last two: they start using the members above at once
    std::thread consumer;
};

}  // namespace bench
