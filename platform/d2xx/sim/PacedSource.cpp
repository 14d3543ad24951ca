// A device's paced source: the detector streaming into the driver's queue on its own thread.
#include <algorithm>

#include "DeviceState.h"
#include "TokenBucket.h"

namespace d2xx::sim {

void DeviceState::StartSource(double bytesPerSecond, std::size_t blockSize,
                                   std::function<void(uint8_t*, std::size_t)> fill) {
    std::lock_guard<std::mutex> control(sourceControl);
    JoinSource();
    {
        std::lock_guard<std::mutex> lock(mutex);
        sourceStop = false;
    }
    source = std::thread(&DeviceState::RunSource, this, bytesPerSecond,
                         std::max<std::size_t>(blockSize, 1), std::move(fill));
}

void DeviceState::StopSource() {
    std::lock_guard<std::mutex> control(sourceControl);
    JoinSource();
}

void DeviceState::JoinSource() {
    if (!source.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        sourceStop = true;
    }
    detectorWake.notify_all();
    source.join();
}

uint64_t DeviceState::SourceBytes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return sourceBytes;
}

void DeviceState::RunSource(double bytesPerSecond, std::size_t blockSize,
                                 std::function<void(uint8_t*, std::size_t)> fill) {
    constexpr double kBurstSeconds = 0.010;
    std::vector<uint8_t> block(blockSize);
    TokenBucket pace(bytesPerSecond,
                     std::max(static_cast<double>(blockSize), bytesPerSecond * kBurstSeconds),
                     Clock::now());
    // A filled block stays until every byte of it is queued, across unplugging: the stream loses
    // nothing on the detector's side.
    std::size_t sent = blockSize;
    Lock lock(mutex);
    while (!sourceStop) {
        if (!plugged) {
            detectorWake.wait(lock);
        } else if (sent < blockSize) {
            const std::size_t queued = Enqueue(block.data() + sent, blockSize - sent);
            sent += queued;
            sourceBytes += queued;
            if (queued == 0) detectorWake.wait(lock);
        } else {
            const auto now = Clock::now();
            const auto ready = pace.ReadyAt(blockSize, now);
            if (ready > now) {
                detectorWake.wait_until(lock, ready);
                continue;
            }
            pace.Spend(blockSize, now);
            lock.unlock();
            fill(block.data(), blockSize);
            lock.lock();
            sent = 0;
        }
    }
}

}  // namespace d2xx::sim
