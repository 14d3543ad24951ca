#pragma once
// The bus's side of one simulated device: whether it is plugged, the handle open on it and that
// handle's settings, the driver's receive queue, the sink of what the host writes and the source.
//
// Lock order: the bus's lock, then a device's `mutex`, then the handle table's; `sourceControl`
// is taken under no other lock, before `mutex`. `mutex` guards the members from `attached` to
// `pushing`.
//
// Two copies run outside `mutex`: the source writes each block straight into the receive queue's
// storage, as a staged block (ByteRing), and FT_Read copies the queued bytes out. Meanwhile
// `sourceWriting` or `hostCopying` is set, and what would move the storage or drop those bytes
// waits for it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "d2xx/ByteRing.h"
#include "SimBus.h"

namespace d2xx::sim {
struct Recording;
}

namespace d2xx::sim {

// What a handle has set; a chip keeps these, and the bus only acts on the time-outs and the
// event notification.
struct HandleSettings {
    UCHAR bitMask = 0;
    UCHAR bitMode = FT_BITMODE_RESET;
    UCHAR latencyMs = 16;
    ULONG inTransferSize = 4096;
    ULONG outTransferSize = 4096;
    USHORT flowControl = FT_FLOW_NONE;
    UCHAR xon = 0x11;
    UCHAR xoff = 0x13;
    DWORD eventMask = 0;
    void* event = nullptr;
    ULONG readTimeoutMs = 0;  // 0: none
    ULONG writeTimeoutMs = 0;
};

struct DeviceState {
    explicit DeviceState(DeviceDesc desc);
    ~DeviceState();  // stops the source
    DeviceState(const DeviceState&) = delete;
    DeviceState& operator=(const DeviceState&) = delete;

    const DeviceDesc desc;

    // The host's side, on behalf of the handle `owner`. A call for an owner that is not (any
    // longer) the device's open handle fails with FT_IO_ERROR: the handle is dead.
    enum class OpenResult { Opened, Busy, Absent };
    // Makes `owner` the device's handle, with fresh settings, unless one is open or it is unplugged.
    OpenResult Open(FT_HANDLE owner);
    void Close(FT_HANDLE owner);
    bool IsLive(FT_HANDLE owner) const;
    template <class Change>
    FT_STATUS Configure(FT_HANDLE owner, Change&& change);
    FT_STATUS Purge(FT_HANDLE owner);
    FT_STATUS QueueStatus(FT_HANDLE owner, DWORD* rxBytes) const;
    FT_STATUS Read(FT_HANDLE owner, uint8_t* out, DWORD count, DWORD* got);
    FT_STATUS Write(FT_HANDLE owner, const uint8_t* data, DWORD count, DWORD* put);
    // For the device list: nullopt while unplugged, else the open handle or null.
    std::optional<FT_HANDLE> Listing() const;

    // The detector's side (SimDevice).
    void Unplug();
    void Replug();
    void Detach();  // unplugged for good, source stopped
    bool IsPlugged() const;
    bool IsOpen() const;
    std::size_t Push(const void* data, std::size_t size, std::chrono::milliseconds timeout);
    std::size_t QueuedBytes() const;
    void SetQueueCapacity(std::size_t bytes);
    void StartSource(double bytesPerSecond, std::size_t blockSize,
                     std::function<void(uint8_t*, std::size_t)> fill);
    void StopSource();
    uint64_t SourceBytes() const;
    // A replay runs as the source, replacing a running one (ReplaySource.cpp).
    void StartReplay(std::shared_ptr<const Recording> recording, double bytesPerSecond, unsigned loops,
                     std::vector<StreamEdit> edits, std::vector<uint64_t> marks);
    bool ReplayDone() const;
    ReplayProgress Progress() const;
    uint64_t DiscardedBytes() const;
    std::vector<uint8_t> TakeWritten();
    void SetWriteLimit(std::optional<std::size_t> bytesPerWrite);
    void OnWrite(std::function<void(const uint8_t*, std::size_t)> observer);

private:
    using Clock = std::chrono::steady_clock;
    using Lock = std::unique_lock<std::mutex>;

    // These require `mutex`. Both queue bytes (Enqueue copies them in, EnqueueStaged commits
    // what the source staged) and announce them to the host.
    std::size_t Enqueue(const uint8_t* data, std::size_t count);
    std::size_t EnqueueStaged();
    std::size_t Announce(std::size_t queued);
    void KillHandle();
    void UnplugLocked(Lock& lock);
    // Copies up to `count` of the oldest queued bytes out, without `mutex` while copying; returns
    // how many. Requires that no other read is copying.
    std::size_t CopyOut(Lock& lock, uint8_t* out, std::size_t count);
    void WaitForHostCopy(Lock& lock);
    // Waits for a host-side change until `deadline` (none: for ever); false once it has passed.
    bool WaitHost(Lock& lock, const std::optional<Clock::time_point>& deadline);

    void RunSource(double bytesPerSecond, std::size_t blockSize,
                   std::function<void(uint8_t*, std::size_t)> fill);
    void JoinSource();  // requires sourceControl
    void RunReplay(std::shared_ptr<const Recording> recording, double bytesPerSecond, unsigned loops,
                   std::vector<StreamEdit> edits);
    // Notes the time of the marks below `end`, the stream's offset queued up to (requires `mutex`).
    void ReachMarks(uint64_t end);
    // On the source's thread, with `mutex` held: false once the source is to stop.
    bool QueueAll(Lock& lock, const uint8_t* data, std::size_t size);
    bool WaitSource(Lock& lock, Clock::time_point until);

    mutable std::mutex mutex;
    std::condition_variable hostWake;      // bytes arrived, the handle died
    std::condition_variable detectorWake;  // room freed, plugged in or out, source to stop
    bool attached = true;
    bool plugged = true;
    FT_HANDLE openHandle = nullptr;
    HandleSettings settings;
    ByteRing rx;
    std::vector<uint8_t> written;
    std::optional<std::size_t> writeLimit;
    std::function<void(const uint8_t*, std::size_t)> writeObserver;  // takes `written`'s place when set
    bool sourceStop = false;
    uint64_t sourceBytes = 0;
    bool replayDone = false;  // the replay's last byte is queued
    std::vector<uint64_t> marks;  // the replay's, in the order given
    ReplayProgress progress;
    bool sourceWriting = false;  // the source is writing its staged block, without `mutex`
    bool hostCopying = false;    // a read is copying queued bytes out, without `mutex`
    // Pushes under way: the source stages no new block meanwhile, so that their bytes come before
    // its next one and an unpaced source cannot starve them.
    unsigned pushing = 0;

    std::mutex sourceControl;  // serialises starting and stopping; taken before `mutex`
    std::thread source;        // guarded by sourceControl
};

template <class Change>
FT_STATUS DeviceState::Configure(FT_HANDLE owner, Change&& change) {
    std::lock_guard<std::mutex> lock(mutex);
    if (openHandle != owner) return FT_IO_ERROR;
    change(settings);
    return FT_OK;
}

}  // namespace d2xx::sim
