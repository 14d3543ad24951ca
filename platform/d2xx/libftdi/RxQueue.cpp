#include "RxQueue.h"

#include <algorithm>
#include <chrono>

#include "os/AutoResetEvent.h"

namespace d2xx::libftdi {

namespace {
constexpr std::size_t kStatusBytes = 2;

// The payload of the packet at `offset`: all of it after the status bytes.
std::size_t PayloadAt(std::size_t offset, std::size_t length, std::size_t packetSize) {
    const std::size_t packet = std::min(packetSize, length - offset);
    return packet > kStatusBytes ? packet - kStatusBytes : 0;
}
}  // namespace

RxQueue::RxQueue(std::size_t capacity, std::function<void()> onRoom)
    : bytes(capacity), onRoom(std::move(onRoom)) {}

bool RxQueue::Put(const uint8_t* usb, std::size_t length, std::size_t packetSize,
                  uint64_t packetsEpoch) {
    std::size_t payload = 0;
    for (std::size_t offset = 0; offset < length; offset += packetSize) {
        payload += PayloadAt(offset, length, packetSize);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (shut || packetsEpoch != epoch || payload == 0) return true;
        if (payload > bytes.Room()) {
            refused = true;
            return false;
        }
        for (std::size_t offset = 0; offset < length; offset += packetSize) {
            bytes.Put(usb + offset + kStatusBytes, PayloadAt(offset, length, packetSize));
        }
        // Under the lock, so that once Shut returns no signal can reach an event the module has
        // since destroyed.
        os::SignalEvent(event);
    }
    arrived.notify_all();
    return true;
}

uint64_t RxQueue::Epoch() const {
    std::lock_guard<std::mutex> lock(mutex);
    return epoch;
}

std::optional<std::size_t> RxQueue::Read(uint8_t* out, std::size_t count, uint32_t timeoutMs,
                                         std::size_t& copied) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    copied = 0;
    bool timedOut = false;
    std::unique_lock<std::mutex> lock(mutex);
    while (!shut) {
        const std::size_t taken = bytes.Take(out + copied, count - copied);
        copied += taken;
        if (taken > 0 && refused) {
            // Tell the reader now, not when this read ends, so that the packets it holds back flow
            // in while this read still waits for more.
            refused = false;
            lock.unlock();
            onRoom();
            lock.lock();
            continue;  // bytes put while the lock was released notified no one: take them first
        }
        if (copied == count || timedOut) break;
        if (timeoutMs == 0) {
            arrived.wait(lock);
        } else {
            timedOut = arrived.wait_until(lock, deadline) == std::cv_status::timeout;
        }
    }
    if (shut) return std::nullopt;
    return copied;
}

std::optional<std::size_t> RxQueue::Size() const {
    std::lock_guard<std::mutex> lock(mutex);
    if (shut) return std::nullopt;
    return bytes.Size();
}

void RxQueue::Purge() {
    bool wasRefused = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        bytes.Clear();
        ++epoch;
        wasRefused = refused;
        refused = false;
    }
    if (wasRefused) onRoom();
}

void RxQueue::SetEvent(void* newEvent) {
    std::lock_guard<std::mutex> lock(mutex);
    event = newEvent;
}

void RxQueue::Shut() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        shut = true;
        bytes.Clear();
        event = nullptr;
    }
    arrived.notify_all();
}

bool RxQueue::IsShut() const {
    std::lock_guard<std::mutex> lock(mutex);
    return shut;
}

}  // namespace d2xx::libftdi
