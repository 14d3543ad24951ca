#pragma once
// The reader thread of an open device: it keeps many bulk-in transfers in flight on the chip's IN
// endpoint, from the moment the device is opened, and moves what they bring into the device's
// receive queue. While the queue refuses a transfer's packets the transfer is held back, not
// resubmitted (HeldBackLine), so the chip runs out of transfers and its flow control holds the
// detector off. A transfer that finds the device gone ends the stream and shuts the queue.
// While every transfer is held back no failure can tell of an unplug, so the reader then asks the
// chip for its status every kProbePeriod; a request that finds the device gone ends the stream too.
//
// A bus error (LIBUSB_TRANSFER_ERROR: the controller gave up on a packet after its retries, so
// bytes are lost) is said and counted, and the stream goes on with what did arrive; kMaxBusErrors
// in a row end the stream, so that the handle fails and the link monitor closes and reopens the
// chip, which is what a persistent error needs: the endpoint is not halted, and resubmitting would
// only spin. An unplug often shows as bus errors first (xHCI reports -EPROTO until the hub tells of
// the unplug): so the transfers rest then, and status requests every kSuspectProbe for up to
// kGoneWait tell an unplug ("unplugged") from a link that stays sick.
//
// usbfs refuses submissions (ENOMEM) while the bytes in flight of all its users reach its limit
// (usbfs_memory_mb): a refused transfer is dropped and the reader tries again kRetryWait later, and
// again, until the full number is in flight again. Only when nothing was in flight for kRefusedFor,
// every submission refused, does the stream end.
//
// The thread holds the libusb context's event lock, letting go of it for a moment after each round
// of events: libusb wakes the other threads' synchronous calls (libftdi's control requests, the
// writes) only when the lock is let go, and those calls then find their transfers completed.
// Transfer callbacks run under the lock, on whichever thread holds it; the transfers, their count
// and the held-back list are touched only under it (or by the opening thread before the device is
// published).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HeldBackLine.h"
#include "RxQueue.h"
#include "UsbObjects.h"

namespace d2xx::libftdi {

class StreamReader {
public:
    struct Endpoint {
        libusb_context* context;
        libusb_device_handle* handle;
        unsigned char address;  // the chip's bulk-in endpoint
        unsigned packetSize;    // its packet size: each packet starts with two status bytes
    };

    // `label` names the device in the lines the reader says.
    StreamReader(Endpoint endpoint, RxQueue& queue, std::string label);
    // Stops the thread if Stop() has not, and frees the transfers.
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Submits the first transfers of `transferBytes` and starts the thread. A libusb error when
    // the first transfer cannot be submitted; nothing runs then.
    int Start(unsigned transferBytes);
    // The size of the transfers from now on: transfers of another size are replaced as they come
    // back, and their number keeps the bytes in flight near kBytesInFlight.
    void SetTransferSize(unsigned bytes);
    // Makes the thread look again at the held-back transfers (the queue has room) and the size.
    void Wake();
    // Cancels the transfers in flight and waits (up to kCancelWait) until they are back; what they
    // bring is dropped, and none is submitted until Resume. For a reset: bytes the chip sent
    // before it must not arrive after it.
    void Drain();
    void Resume();
    // Cancels the transfers, waits a while for them to come back, and ends the thread. Transfers
    // that never come back stay owned until the destructor, which must run after the device handle
    // is closed (libusb then forgets them).
    void Stop();

    // What libftdi's streaming code keeps in flight: 256 transfers of 8 packets of 512 bytes.
    static constexpr unsigned kBytesInFlight = 256 * 8 * 512;
    static constexpr int kMaxBusErrors = 8;
    static constexpr std::chrono::milliseconds kProbePeriod{250};
    static constexpr std::chrono::milliseconds kRetryWait{20};
    static constexpr std::chrono::seconds kRefusedFor{1};
    static constexpr std::chrono::milliseconds kSuspectProbe{50};
    static constexpr std::chrono::seconds kGoneWait{1};
    // How long Stop and Drain wait for cancelled transfers; a device that is gone answers at once.
    static constexpr std::chrono::seconds kCancelWait{2};

    // The transfer size used for `requested` bytes: a whole number of packets, at least one.
    static unsigned TransferSize(unsigned requested, unsigned packetSize);

private:
    static void LIBUSB_CALL Completed(libusb_transfer* transfer);
    static void LIBUSB_CALL Probed(libusb_transfer* transfer);
    void Run();
    void Round();
    void ProbeIfIdle();
    void BusError(libusb_transfer* transfer);
    std::string BusErrorsText() const;
    // The device is found gone: after bus errors, that was an unplug.
    void Gone();
    void FollowDrain();
    void Recycle(libusb_transfer* transfer);
    void TopUp();
    int Submit(libusb_transfer* transfer);
    void Refused(int error);
    // How long the next round may wait for events.
    timeval EventWait() const;
    libusb_transfer* NewTransfer(unsigned bytes);
    void Free(libusb_transfer* transfer);
    void End(const char* why);
    std::size_t Target() const;

    const Endpoint endpoint;
    RxQueue& queue;
    const std::string label;
    std::atomic<unsigned> transferSize;
    std::atomic<bool> stopping{false};
    std::atomic<bool> drainWanted{false};
    std::thread thread;
    std::mutex drainMutex;
    std::condition_variable drainedChanged;
    bool drained = false;  // guarded by drainMutex

    // Under the context's event lock, see above.
    std::vector<Transfer> owned;
    HeldBackLine heldBack;
    std::size_t inFlight = 0;  // bulk transfers and the probe
    Transfer probe;            // the status request, while one is in flight
    std::chrono::steady_clock::time_point lastProbe;
    bool draining = false;
    std::vector<libusb_transfer*> parked;  // back while draining, to be submitted on Resume
    int errorsInARow = 0;
    // Since kMaxBusErrors in a row: the bulk transfers rest while probes look for the device.
    std::optional<std::chrono::steady_clock::time_point> suspectSince;
    uint64_t busErrors = 0;
    // Since the first of the refusals that keep the reader short of transfers; none while it has
    // all it wants.
    std::optional<std::chrono::steady_clock::time_point> refusedSince;
    std::chrono::steady_clock::time_point retryAt;  // no new transfer before
    std::optional<std::chrono::steady_clock::time_point> starvedSince;  // none in flight since
    bool ended = false;
};

}  // namespace d2xx::libftdi
