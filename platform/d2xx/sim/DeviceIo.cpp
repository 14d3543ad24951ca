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
    std::lock_guard<std::mutex> lock(mutex);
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
        const std::size_t taken = rx.Take(out + copied, count - copied);
        if (taken) {
            copied += static_cast<DWORD>(taken);
            detectorWake.notify_all();
        }
        if (copied == count || !WaitHost(lock, deadline)) {
            status = FT_OK;
            break;
        }
    }
    *got = copied;
    return status;
}

FT_STATUS DeviceState::Write(FT_HANDLE owner, const uint8_t* data, DWORD count, DWORD* put) {
    Lock lock(mutex);
    *put = 0;
    if (openHandle != owner) return FT_IO_ERROR;
    const std::size_t taken = std::min<std::size_t>(count, writeLimit.value_or(count));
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
