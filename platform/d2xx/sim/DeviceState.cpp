/*
 * Keeps one device's plug state, open handle and receive queue consistent between the host's calls
 * and the detector's. Bytes queued by a push or the source pass through Announce, which signals
 * the host. Each state change wakes the side that may be waiting on it, and the waiters check the
 * state again under `mutex`.
 */
#include "DeviceState.h"

#include <utility>

#include "os/AutoResetEvent.h"

namespace d2xx::sim {

namespace {
constexpr std::size_t kDefaultQueueCapacity = 1 << 20;
}  // namespace

DeviceState::DeviceState(DeviceDesc desc) : desc(std::move(desc)), rx(kDefaultQueueCapacity) {}

// The source's thread works on this object's members, so it has to end before they are destroyed.
DeviceState::~DeviceState() { StopSource(); }

DeviceState::OpenResult DeviceState::Open(FT_HANDLE owner) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!plugged) return OpenResult::Absent;
    if (openHandle) return OpenResult::Busy;
    openHandle = owner;
    settings = HandleSettings{};
    return OpenResult::Opened;
}

void DeviceState::Close(FT_HANDLE owner) {
    std::lock_guard<std::mutex> lock(mutex);
    // A handle already killed by an unplug no longer matches, so closing it late leaves a newer
    // handle on the device alone.
    if (openHandle == owner) KillHandle();
}

bool DeviceState::IsLive(FT_HANDLE owner) const {
    std::lock_guard<std::mutex> lock(mutex);
    return openHandle == owner;
}

std::optional<FT_HANDLE> DeviceState::Listing() const {
    std::lock_guard<std::mutex> lock(mutex);
    if (!plugged) return std::nullopt;
    return openHandle;
}

void DeviceState::KillHandle() {
    // Dropping the settings drops the event registration under `mutex`; see Enqueue.
    openHandle = nullptr;
    settings = HandleSettings{};
    // A Read or Write waiting here finds that its owner is no longer the open handle and returns
    // FT_IO_ERROR.
    hostWake.notify_all();
}

void DeviceState::UnplugLocked(Lock& lock) {
    // The wait releases `mutex`, so it comes before the changes below, which then happen in one
    // piece.
    WaitForHostCopy(lock);
    plugged = false;
    KillHandle();
    rx.Clear();
    detectorWake.notify_all();
}

void DeviceState::Unplug() {
    Lock lock(mutex);
    UnplugLocked(lock);
}

void DeviceState::Replug() {
    std::lock_guard<std::mutex> lock(mutex);
    // After Detach `attached` is false, so a replug leaves the device unplugged.
    plugged = attached;
    detectorWake.notify_all();
}

void DeviceState::Detach() {
    {
        Lock lock(mutex);
        // Set before UnplugLocked, whose wait can let a Replug in.
        attached = false;
        UnplugLocked(lock);
    }
    // Outside the block because `sourceControl` is taken before `mutex`, and the source needs
    // `mutex` to finish.
    StopSource();
}

bool DeviceState::IsPlugged() const {
    std::lock_guard<std::mutex> lock(mutex);
    return plugged;
}

bool DeviceState::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex);
    return openHandle != nullptr;
}

std::size_t DeviceState::Enqueue(const uint8_t* data, std::size_t count) {
    return Announce(rx.Put(data, count));
}

std::size_t DeviceState::EnqueueStaged() {
    const std::size_t queued = Announce(rx.Commit());
    // A push waiting behind the block may go now.
    if (queued > 0 && rx.Staged() == 0 && pushing > 0) detectorWake.notify_all();
    return queued;
}

std::size_t DeviceState::Announce(std::size_t queued) {
    if (queued == 0) return 0;
    // Signalled under `mutex`, which FT_Close (KillHandle) also takes to drop the registration:
    // once FT_Close has returned the bus never touches that event again, so its owner may destroy
    // it right after closing.
    if (settings.eventMask & FT_EVENT_RXCHAR) os::SignalEvent(settings.event);
    hostWake.notify_all();
    return queued;
}

std::size_t DeviceState::Push(const void* data, std::size_t size,
                                   std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::size_t queued = 0;
    Lock lock(mutex);
    ++pushing;
    while (plugged) {
        // With room for 4 of 10 bytes, the first pass queues 4 and the next offers the other 6. A
        // time-out of 0 still gets one try, and an unplug ends the loop with the count so far.
        queued += Enqueue(bytes + queued, size - queued);
        if (queued == size || Clock::now() >= deadline) break;
        detectorWake.wait_until(lock, deadline);
    }
    if (--pushing == 0) detectorWake.notify_all();  // the source may stage again
    return queued;
}

std::size_t DeviceState::QueuedBytes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return rx.Size();
}

void DeviceState::SetQueueCapacity(std::size_t bytes) {
    Lock lock(mutex);
    // A source's block ends with detectorWake, a read's copy with hostWake.
    while (sourceWriting || hostCopying) {
        if (hostCopying) {
            WaitForHostCopy(lock);
        } else {
            detectorWake.wait(lock);
        }
    }
    rx.SetCapacity(bytes);
    detectorWake.notify_all();
}

std::vector<uint8_t> DeviceState::TakeWritten() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(written, {});
}

// Write calls the observer with `mutex` held, so it must not call back into this device's locking
// methods. An empty function brings back collecting into `written`.
void DeviceState::OnWrite(std::function<void(const uint8_t*, std::size_t)> observer) {
    std::lock_guard<std::mutex> lock(mutex);
    writeObserver = std::move(observer);
}

// With a limit of 10, a Write of 64 takes 10 and then waits out its time-out; raising the limit
// does not release it.
void DeviceState::SetWriteLimit(std::optional<std::size_t> bytesPerWrite) {
    std::lock_guard<std::mutex> lock(mutex);
    writeLimit = bytesPerWrite;
}

}  // namespace d2xx::sim
