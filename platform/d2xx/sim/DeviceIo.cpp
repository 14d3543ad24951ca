// The host's transfers through a device's handle.
#include <algorithm>

#include "DeviceState.h"

namespace d2xx::sim {

namespace {
std::optional<std::chrono::steady_clock::time_point> DeadlineAfter(ULONG timeoutMs) {
    if (timeoutMs == 0) return std::nullopt;
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}
}  // namespace

bool DeviceState::WaitHost(Lock& lock, const std::optional<Clock::time_point>& deadline) {
    if (!deadline) {
        hostWake.wait(lock);
        return true;
    }
    return hostWake.wait_until(lock, *deadline) == std::cv_status::no_timeout;
}

FT_STATUS DeviceState::Purge(FT_HANDLE owner) {
    Lock lock(mutex);
    WaitForHostCopy(lock);
    if (openHandle != owner) return FT_IO_ERROR;
    rx.Clear();
    detectorWake.notify_all();
    return FT_OK;
}

FT_STATUS DeviceState::QueueStatus(FT_HANDLE owner, DWORD* rxBytes) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (openHandle != owner) return FT_IO_ERROR;
    *rxBytes = static_cast<DWORD>(rx.Size());
    return FT_OK;
}

FT_STATUS DeviceState::Read(FT_HANDLE owner, uint8_t* out, DWORD count, DWORD* got) {
    Lock lock(mutex);
    const auto deadline = DeadlineAfter(settings.readTimeoutMs);
    FT_STATUS status = FT_IO_ERROR;
    DWORD copied = 0;
    while (openHandle == owner) {
        // One read copies at a time; another waits for it.
        const std::size_t taken = hostCopying ? 0 : CopyOut(lock, out + copied, count - copied);
        copied += static_cast<DWORD>(taken);
        // Bytes that came during the copy were announced to no one: look again before waiting.
        if (copied == count || (taken == 0 && !WaitHost(lock, deadline))) {
            status = FT_OK;
            break;
        }
    }
    *got = copied;
    return status;
}

std::size_t DeviceState::CopyOut(Lock& lock, uint8_t* out, std::size_t count) {
    const ByteRing::Oldest bytes = rx.Peek(count);
    if (bytes.size() == 0) return 0;
    hostCopying = true;
    lock.unlock();
    // Without `mutex`: the bytes stay queued until dropped below, so no writer touches them, and
    // what would drop or move them (a purge, an unplug, a new capacity) waits for hostCopying.
    bytes.CopyTo(out);
    lock.lock();
    hostCopying = false;
    // The detector's side waits for a read only where the queue had no room (Put and Commit take
    // what there is): waking it after every read would wake a paced source out of its pacing
    // wait for nothing. Those waiting for the copy's end wait on hostWake (WaitForHostCopy).
    const bool roomWasShort = rx.Room() == 0;
    rx.Drop(bytes.size());
    if (roomWasShort) detectorWake.notify_all();
    hostWake.notify_all();  // the end of the copy, and a read waiting for its turn
    return bytes.size();
}

void DeviceState::WaitForHostCopy(Lock& lock) {
    hostWake.wait(lock, [this] { return !hostCopying; });
}

FT_STATUS DeviceState::Write(FT_HANDLE owner, const uint8_t* data, DWORD count, DWORD* put) {
    Lock lock(mutex);
    *put = 0;
    if (openHandle != owner) return FT_IO_ERROR;
    const std::size_t taken = std::min<std::size_t>(count, writeLimit.value_or(count));
    if (writeObserver)
        writeObserver(data, taken);
    else
        written.insert(written.end(), data, data + taken);
    *put = static_cast<DWORD>(taken);
    if (taken == count) return FT_OK;
    // The sink holds the rest off, as a stalled endpoint would: the write waits out its time-out.
    const auto deadline = DeadlineAfter(settings.writeTimeoutMs);
    while (openHandle == owner) {
        if (!WaitHost(lock, deadline)) return FT_OK;
    }
    return FT_IO_ERROR;
}

}  // namespace d2xx::sim
