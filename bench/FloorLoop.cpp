/*
 * Moves the detector's bytes through two threads and one circular buffer. Read waits on the
 * driver's event, drains the queue block by block into the buffer and advances written. Consume
 * wakes on handed, compares what is new with the stream and advances consumed, which lets a
 * blocked reader go on. Both positions keep growing; only the offsets derived from them wrap.
 */
#include "FloorLoop.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ThreadTally.h"

namespace bench {
namespace {

constexpr uint32_t kWaitMs = 10;

FT_HANDLE OpenDetector(const std::string& serial, void* event)
{
    FT_HANDLE handle = nullptr;
    if (FT_OpenEx(const_cast<char*>(serial.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &handle) != FT_OK) return nullptr;
    if (FT_SetEventNotification(handle, FT_EVENT_RXCHAR, event) != FT_OK || FT_SetTimeouts(handle, 100, 100) != FT_OK) {
        FT_Close(handle);
        return nullptr;
    }
    return handle;
}

}  // namespace

FloorLoop::FloorLoop(const PacketStream& stream)
    : stream(stream),
      detector(AttachDetector()),
      handle(OpenDetector(detector.serial, arrived.Handle())),
      reader([this] { Read(); }),
      consumer([this] { Consume(); })
{
}

FloorLoop::~FloorLoop()
{
    detector.device.StopSource();
    // No event is set here: a waiting thread notices stop once its kWaitMs runs out. The handle
    // must outlast the reader, which may call into it until joined.
    stop.store(true, std::memory_order_relaxed);
    reader.join();
    consumer.join();
    if (handle != nullptr) FT_Close(handle);
    DetachDetector(detector.device);
}

void FloorLoop::Read()
{
    readerTid.store(CurrentTid(), std::memory_order_relaxed);
    uint64_t at = 0;  // the reader's own count of `written`
    while (!stop.load(std::memory_order_relaxed)) {
        arrived.Wait(kWaitMs);
        DWORD queued = 0;
        while (handle != nullptr && FT_GetQueueStatus(handle, &queued) == FT_OK && queued > 0) {
            DWORD got = 0;
            if (FT_Read(handle, block.data(), std::min<DWORD>(queued, kRead), &got) != FT_OK || got == 0) break;
            // Holds the block back until it fits without overwriting unchecked bytes: with at at
            // 16 MiB and 64 KiB read, consumed must reach 64 KiB first.
            while (at + got - consumed.load(std::memory_order_acquire) > kBuffer) {
                if (stop.load(std::memory_order_relaxed)) return;
                freed.Wait(kWaitMs);
            }
            Store(block.data(), got, at);
            at += got;
            written.store(at, std::memory_order_release);
            handed.Set();
        }
    }
}

void FloorLoop::Consume()
{
    consumerTid.store(CurrentTid(), std::memory_order_relaxed);
    uint64_t at = 0;  // the consumer's own count of `consumed`
    while (!stop.load(std::memory_order_relaxed)) {
        handed.Wait(kWaitMs);
        const uint64_t end = written.load(std::memory_order_acquire);
        // A timeout, or a signal whose bytes an earlier pass already took.
        if (end == at) continue;
        {
            const InCall inHandler(InCall::kHandler);
            if (!Matches(at, static_cast<std::size_t>(end - at))) mismatches.fetch_add(1, std::memory_order_relaxed);
        }
        at = end;
        consumed.store(at, std::memory_order_release);
        freed.Set();
    }
}

void FloorLoop::Store(const uint8_t* data, std::size_t size, uint64_t at)
{
    const std::size_t offset = at % kBuffer;
    // A block that crosses the buffer's end is split: 64 KiB starting 16 KiB before the end puts
    // 16 KiB there and 48 KiB at the start.
    const std::size_t first = std::min(size, kBuffer - offset);
    std::memcpy(buffer.data() + offset, data, first);
    std::memcpy(buffer.data(), data + first, size - first);
}

bool FloorLoop::Matches(uint64_t at, std::size_t size) const
{
    const std::vector<uint8_t>& bytes = stream.bytes;
    bool same = true;
    while (size > 0) {
        const std::size_t inBuffer = at % kBuffer;
        const std::size_t inStream = at % bytes.size();
        const std::size_t n = std::min({size, kBuffer - inBuffer, bytes.size() - inStream});
        // memcmp stands before same so that each piece is compared even after a mismatch.
        same = std::memcmp(buffer.data() + inBuffer, bytes.data() + inStream, n) == 0 && same;
        at += n;
        size -= n;
    }
    return same;
}

}  // namespace bench
