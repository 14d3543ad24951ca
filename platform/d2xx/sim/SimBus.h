#pragma once
// A simulated USB bus of FTDI FT232H bridges behind the D2XX functions, for tests, the demo and kit
// developers who try their packet handlers without hardware. Thread-safe: the module's workers and
// the controlling program use it at once.
//
// The controlling side attaches devices, plays the detector (bytes into a device's driver receive
// queue, a paced source, a sink for what the host writes), unplugs and replugs them, injects faults
// and reads the journal of D2XX calls.
//
// How the bus answers where the D2XX contract leaves room: a read or write time-out of 0 (the
// default of a fresh handle) means none: the call waits until done; on a dead handle (device
// unplugged or detached) every call but FT_Close fails with FT_IO_ERROR; FT_OpenEx accepts serial
// number, description and location; FT_SetLatencyTimer wants 2 to 255 ms and FT_SetUSBParameters
// multiples of 64 up to 65,536, else FT_INVALID_PARAMETER; settings belong to the handle and start
// afresh with each open. Outputs are written only by calls that return FT_OK, except the counts of
// FT_Read and FT_Write, which report the bytes moved whenever the handle and arguments were valid.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../D2xx.h"

namespace d2xx::sim {

enum class Fn : uint8_t {
    CreateDeviceInfoList,
    GetDeviceInfoList,
    OpenEx,
    Close,
    GetLibraryVersion,
    GetDriverVersion,
    ResetDevice,
    SetBitMode,
    SetLatencyTimer,
    SetUSBParameters,
    SetFlowControl,
    SetEventNotification,
    SetTimeouts,
    GetQueueStatus,
    Read,
    Write,
    GetDeviceInfo,
};

// "FT_OpenEx" and so on.
const char* FnName(Fn fn);

// One D2XX call as the journal holds it.
struct Call {
    Fn fn;
    std::string args;  // the inputs, e.g. "h1, 0xff, 0x40"; see ToString
    FT_STATUS status;

    // "FT_SetBitMode(h1, 0xff, 0x40) = 0". Handles read "h<N>" (numbered from 1 in the order the
    // bus opened them since the last Reset, closed ones keeping their number), "null", or "h?" for
    // a value the bus did not issue since the last Reset. Per function the inputs after the handle
    // are: OpenEx "\"<serial>\", <flags>"; SetBitMode mask and mode in hex; SetLatencyTimer ms;
    // SetUSBParameters in and out size; SetFlowControl mode in hex, xon, xoff;
    // SetEventNotification mask and "event" or "null"; SetTimeouts read and write ms; Read and
    // Write the count asked for. The list and version calls have none.
    // Details: numbers are decimal; the bit-mode mask and mode read "0x%02x", the flow-control
    // mode "0x%04x"; OpenEx quotes the serial number or description (at most 64 characters of it),
    // shows any other argument (a location) in hex, and a null one as null; the status is decimal.
    std::string ToString() const;
};

struct DeviceDesc {
    std::string serialNumber;
    std::string description = "Single RS232-HS";
    FT_DEVICE type = FT_DEVICE_232H;
    DWORD locId = 0;  // 0: the bus assigns one
};

// What an injected fault does to a call it hits.
struct Fault {
    FT_STATUS status = FT_OK;        // not FT_OK: the call fails with it, has no effect and
                                     // writes none of its outputs
    std::optional<DWORD> maxBytes{}; // FT_Read, FT_Write: the call acts as if asked for at most
                                     // this many bytes (a short transfer without waiting)
    std::optional<std::string> serialNumber{};  // FT_GetDeviceInfo: reports this serial number
                                                // instead of the device's (another chip answering)
    std::chrono::milliseconds delay{};  // the call takes this much longer, before it acts: a slow
                                        // driver, which widens the windows of races around it
};

// A change a replay makes to the stream as it plays it. Offsets count the stream's bytes as the
// capture holds them, the passes back to back.
struct StreamEdit {
    enum class Kind {
        Flip,     // the lowest bit of the byte at `offset` inverted (`length` is 1)
        Cut,      // `length` bytes from `offset` never sent
        Garbage,  // `length` bytes from `offset` overwritten with a fixed pseudo-random pattern
    };
    Kind kind;
    uint64_t offset;
    uint64_t length;
};

// How SimDevice::StartReplay plays a capture.
struct ReplayOptions {
    double bytesPerSecond = 0;     // paced at this rate; 0: each block when it came (as recorded)
    unsigned loops = 1;            // passes through the capture, back to back
    double rawBytesPerSecond = 0;  // a raw file's, which has no times (then needed above 0)
    std::vector<StreamEdit> edits;
    // Stream offsets (as the edits count them) whose queueing time the replay notes: MarkTimes.
    std::vector<uint64_t> marks;
};

// What a replay plays, from the capture's header.
struct ReplayInfo {
    bool raw = false;        // no capture header: bytes only, cut into 64 KiB blocks
    uint64_t bytes = 0;      // of one pass
    std::size_t blocks = 0;  // of one pass
    double seconds = 0;      // from the first block to the last, as recorded
    double recordedBytesPerSecond = 0;  // 0: not known
    int64_t beganUnixMicros = 0;        // when the capture began (raw: 0)
    std::string serialNumber;           // of the detector it came from (raw: empty)
};

// When a replay queued what (SimDevice::Progress).
struct ReplayProgress {
    using TimePoint = std::chrono::steady_clock::time_point;
    // For each of ReplayOptions::marks in order: when the stream's byte at that offset (cut: the
    // first one after it) was queued; nullopt while not yet.
    std::vector<std::optional<TimePoint>> marks;
    std::vector<TimePoint> passesBegun;  // when each pass queued its first byte
    std::optional<TimePoint> done;       // when the last byte was queued
};

// The bus's internal parts (DeviceState.h, SimBusImpl.h), kept out of the exported API.
struct DeviceState;
struct BusImpl;

// The detector behind one attached device. A cheap handle to the device; copies refer to the same.
class SimDevice {
public:
    const DeviceDesc& Desc() const;

    // Unplugged: its handles fail every I/O call (FT_IO_ERROR), FT_GetDeviceInfo fails, it leaves
    // the device list and its receive queue is emptied. Replugged: listed again, openable anew; old
    // handles stay dead.
    void Unplug();
    void Replug();
    bool IsPlugged() const;
    bool IsOpen() const;  // a live handle is open on it

    // Detector to host. Appends to the driver's receive queue, waiting while it is full (flow
    // control) up to `timeout`; returns the bytes queued (fewer on time-out or while unplugged).
    // Signals the registered event when bytes were added.
    std::size_t Push(const void* data, std::size_t size,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::size_t QueuedBytes() const;
    void SetQueueCapacity(std::size_t bytes);  // default 1 MiB

    // A detector streaming on its own thread: `fill` writes the next bytes of the stream into a
    // block of `blockSize`, pushed at `bytesPerSecond` (0: as fast as the host reads). While the
    // queue is full the source is held off; while unplugged it waits, so no byte of the stream is
    // dropped on the detector's side. The pacing allows bursts of one block or 10 ms of the rate,
    // whichever is more. Starting a source replaces the running one; `fill` runs on the source's
    // thread, never under the bus's locks.
    void StartSource(double bytesPerSecond, std::size_t blockSize,
                     std::function<void(uint8_t* block, std::size_t size)> fill);
    void StopSource();
    uint64_t SourceBytes() const;  // bytes the source has queued so far

    // Plays the capture file at `path` (capture/CaptureFormat.h, or raw bytes) as the device's
    // source, which it replaces: the same bytes in the same order, held off by a full queue and
    // waiting while unplugged as the paced source is. Reads the whole file first and throws
    // std::runtime_error, naming the file and the fault, when it is not a capture this bus can
    // play; nothing is started then.
    ReplayInfo StartReplay(const std::string& path, const ReplayOptions& options);
    // The replay's last byte is queued (StopSource ends a replay too).
    bool ReplayDone() const;
    // When the replay got where, so far.
    ReplayProgress Progress() const;
    // Queued bytes the driver threw away: emptied on unplug, purged by FT_ResetDevice. With
    // SourceBytes and QueuedBytes it tells what the host read.
    uint64_t DiscardedBytes() const;

    // Host to detector: every byte FT_Write took, in order, since the last call.
    std::vector<uint8_t> TakeWritten();
    // Host to detector as it happens, instead of TakeWritten: `observer` is called on the writing
    // thread with what each FT_Write took, under the device's lock (so in order, and before the
    // write returns); it must not call the bus. An empty one goes back to TakeWritten.
    void OnWrite(std::function<void(const uint8_t*, std::size_t)> observer);
    // At most this many bytes taken per FT_Write; a write that cannot finish waits out the write
    // time-out and returns FT_OK with the count taken. nullopt: take everything (the default).
    void SetWriteLimit(std::optional<std::size_t> bytesPerWrite);

private:
    friend class SimBus;
    explicit SimDevice(std::shared_ptr<DeviceState> state);
    std::shared_ptr<DeviceState> state;
};

class SimBus {
public:
    // The process's one bus.
    static SimBus& Instance();

    // Makes the bus the backend of the FT_* functions; call before opening devices.
    void Activate();

    // Attaches a device at the end of the device list.
    SimDevice Attach(DeviceDesc desc);
    // Removes it from the bus for good; its open handles go dead as on unplug.
    void Detach(const SimDevice& device);
    // Detaches every device, stops their sources, and clears the journal and the faults. Handles
    // still open stay counted (dead) until FT_Close; the journal numbers handles from h1 again.
    void Reset();

    // Handles opened and not yet closed (dead ones included), to prove that nothing leaks.
    std::size_t OpenHandleCount() const;

    // The most recent calls, oldest first (at most 100,000 are kept). Calls are journaled as they
    // return, so a blocking FT_Read appears after calls other threads made meanwhile.
    std::vector<Call> Journal() const;
    void ClearJournal();
    // Whether calls are journaled: on by default and after each Reset. Throughput runs turn it
    // off, since journaling costs every call a lock and a copy of its inputs.
    void SetJournaling(bool on);

    // Applies `fault` to the `count` calls of `fn` that follow the next `skip` ones (count 0: every
    // one of them). Faults on one function queue up in the order injected: each starts counting
    // its `skip` once the one before it is used up.
    void InjectFault(Fn fn, Fault fault, unsigned skip = 0, unsigned count = 1);
    void ClearFaults();

    // The host stops reading for `length` from now: every FT_Read that begins meanwhile waits for
    // the stall's end first, so the driver's queue fills and holds the detectors off.
    void StallHost(std::chrono::milliseconds length);

    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

private:
    SimBus();
    ~SimBus();
    std::unique_ptr<BusImpl> impl;
};

}  // namespace d2xx::sim
