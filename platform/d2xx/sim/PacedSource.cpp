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
    TokenBucket pace(bytesPerSecond,
                     std::max(static_cast<double>(blockSize), bytesPerSecond * kBurstSeconds),
                     Clock::now());
    // A staged block stays until every byte of it is queued, across unplugging: the stream loses
    // nothing on the detector's side.
    Lock lock(mutex);
    while (!sourceStop) {
        if (!plugged) {
            detectorWake.wait(lock);
        } else if (rx.Staged() > 0) {
            const std::size_t queued = EnqueueStaged();
            sourceBytes += queued;
            if (queued == 0) detectorWake.wait(lock);
        } else if (pushing > 0) {
            detectorWake.wait(lock);  // pushes first
        } else if (hostCopying && rx.StageMoves(blockSize)) {
            WaitForHostCopy(lock);  // the storage grows for the block only while no read copies from it
        } else {
            const auto now = Clock::now();
            const auto ready = pace.ReadyAt(blockSize, now);
            if (ready > now) {
                detectorWake.wait_until(lock, ready);
                continue;
            }
            pace.Spend(blockSize, now);
            const ByteRing::Block block = rx.Stage(blockSize);
            sourceWriting = true;
            lock.unlock();
            // Without `mutex`: no one else touches a staged block, and the storage stays put
            // while sourceWriting is set.
            fill(block.data(), block.size());
            block.Settle();
            lock.lock();
            sourceWriting = false;
            detectorWake.notify_all();  // a capacity change may be waiting
        }
    }
    // What a stopped source never queued is not the stream's any more; a push waiting behind it
    // may go.
    rx.DropStaged();
    detectorWake.notify_all();
}

}  // namespace d2xx::sim
