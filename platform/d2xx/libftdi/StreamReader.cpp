/*
 * Keeps a set of bulk-in transfers running on one reader thread and passes what they bring to the
 * receive queue. Start submits the first set and launches the thread. Each round handles libusb's
 * events, which runs the completion callbacks, then follows drain requests, offers held-back
 * transfers again, refills the set and probes a device with nothing in flight. Other threads steer
 * it by setting a flag or the size and waking the event loop. Failures that cannot be ridden out
 * lead to End, which shuts the queue; the thread itself runs until Stop.
 */
#include "StreamReader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <pthread.h>

#include "Say.h"
#include "os/ThreadPriority.h"

namespace d2xx::libftdi {

namespace {
constexpr timeval kEventWait{0, 100 * 1000};
constexpr unsigned kProbeTimeoutMs = 1000;
// The level of the module's receive worker, which waits on this thread's bytes.
constexpr int kReaderPriority = 1;

// A nice value below 0 needs CAP_SYS_NICE or a nice limit that allows it; without either every
// reader of the process runs at the default level, which is said once.
void RaiseReaderPriority() {
    // Shared by the readers of all devices; exchange returns the former value, so only the first
    // refused thread says it.
    static std::atomic<bool> refusalSaid{false};
    if (os::SetThreadPriority(os::CurrentThreadId(), kReaderPriority)) return;
    if (refusalSaid.exchange(true)) return;
    Say("the USB reader threads run at the default priority: nice -1 needs CAP_SYS_NICE or a "
        "nice limit that allows it (LimitNICE=-1 for a service, a \"nice -1\" line in "
        "/etc/security/limits.d for a user; see the README)");
}

const char* StatusText(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_STALL: return "the chip stalled its IN endpoint";
        case LIBUSB_TRANSFER_OVERFLOW: return "the chip sent more than a transfer holds";
        case LIBUSB_TRANSFER_CANCELLED: return "a transfer was cancelled";
        default: return "a transfer failed";
    }
}
}  // namespace

StreamReader::StreamReader(Endpoint endpoint, RxQueue& queue, std::string label)
    : endpoint(endpoint),
      queue(queue),
      label(std::move(label)),
      transferSize(0),
      heldBack(queue, endpoint.packetSize) {}

StreamReader::~StreamReader() {
    Stop();
}

// Rounds up to whole packets, at least one, so that a full packet cannot overrun the end of the
// buffer. With 512-byte packets, 1000 gives (1000 + 511) / 512 = 2 packets, or 1024 bytes, and 0
// gives one packet, 512. `packetSize` must not be 0.
unsigned StreamReader::TransferSize(unsigned requested, unsigned packetSize) {
    const unsigned packets = std::max(1u, (requested + packetSize - 1) / packetSize);
    return packets * packetSize;
}

// Fails only when not a single transfer could be submitted. With at least one in flight the stream
// starts smaller, and TopUp tries for the rest later.
int StreamReader::Start(unsigned transferBytes) {
    transferSize = TransferSize(transferBytes, endpoint.packetSize);
    while (owned.size() < Target()) {
        libusb_transfer* transfer = NewTransfer(transferSize);
        const int submitted = transfer ? Submit(transfer) : LIBUSB_ERROR_NO_MEM;
        if (submitted == 0) continue;
        if (transfer) Free(transfer);
        if (owned.empty()) return submitted;
        Refused(submitted);
        break;
    }
    thread = std::thread([this] { Run(); });
    return 0;
}

// Transfers in flight keep their old size. Recycle frees each as it comes back, and TopUp replaces
// it with one of the new size.
void StreamReader::SetTransferSize(unsigned bytes) {
    transferSize = TransferSize(bytes, endpoint.packetSize);
    Wake();
}

void StreamReader::Wake() {
    libusb_interrupt_event_handler(endpoint.context);
}

// Cancels the stream's transfers and waits until they are back, for kCancelWait at the longest; a
// wait that runs out is not reported. Nothing is submitted to the stream again until Resume, so
// the two calls belong in pairs.
void StreamReader::Drain() {
    if (!thread.joinable()) return;
    drainWanted.store(true);
    Wake();
    std::unique_lock<std::mutex> lock(drainMutex);
    drainedChanged.wait_for(lock, kCancelWait, [this] { return drained; });
}

void StreamReader::Resume() {
    drainWanted.store(false);
    Wake();
}

// A second call finds the thread joined and does nothing, so the destructor may follow an explicit
// Stop. Not for the reader thread, which cannot join itself.
void StreamReader::Stop() {
    if (!thread.joinable()) return;
    // Release: the thread that sees the flag sees the device as its closer left it.
    stopping.store(true, std::memory_order_release);
    Wake();
    thread.join();
}

void LIBUSB_CALL StreamReader::Completed(libusb_transfer* transfer) {
    StreamReader& self = *static_cast<StreamReader*>(transfer->user_data);
    // Counted down before any early return: Run's shutdown and FollowDrain both wait on this
    // count. After a stop or an end the transfer just stays in `owned`.
    --self.inFlight;
    if (self.stopping.load(std::memory_order_acquire) || self.ended) return;
    // Tested before suspectSince, so that an unplug which first showed as bus errors is still
    // reported as one.
    if (transfer->status == LIBUSB_TRANSFER_NO_DEVICE) return self.Gone();
    if (self.suspectSince) return self.Free(transfer);
    if (self.draining) {
        self.parked.push_back(transfer);  // what it brings predates the reset
        return;
    }
    switch (transfer->status) {
        case LIBUSB_TRANSFER_COMPLETED:
            self.errorsInARow = 0;
            // A refused transfer stays in the held-back line, out of flight, until Round's Retry
            // finds room for it.
            if (self.heldBack.Offer(transfer)) self.Recycle(transfer);
            return;
        case LIBUSB_TRANSFER_ERROR: self.BusError(transfer); return;
        // Cancelled by a drain that stopped waiting for it: what it brings is just as stale.
        case LIBUSB_TRANSFER_CANCELLED: self.Recycle(transfer); return;
        default: self.End(StatusText(transfer->status)); return;
    }
}

void StreamReader::BusError(libusb_transfer* transfer) {
    ++busErrors;
    // So many errors in a row may mean a bad link or a device being unplugged, so the stream does
    // not end yet. While suspectSince is set nothing is resubmitted, and the probes decide: an
    // answer blames the link, a missing device means unplugged, and silence ends the stream after
    // kGoneWait.
    if (++errorsInARow >= kMaxBusErrors) {
        suspectSince = std::chrono::steady_clock::now();
        lastProbe = *suspectSince - kSuspectProbe;  // the first probe at once
        Free(transfer);
        return;
    }
    Say("%s: a bus error lost bytes of the stream (%llu so far)", label.c_str(),
        static_cast<unsigned long long>(busErrors));
    // Keep what did arrive: the packets before the damaged one are whole.
    if (heldBack.Offer(transfer)) Recycle(transfer);
}

std::string StreamReader::BusErrorsText() const {
    char why[96];
    std::snprintf(why, sizeof why, "%d bus errors in a row (%llu in all)", errorsInARow,
                  static_cast<unsigned long long>(busErrors));
    return why;
}

void StreamReader::Gone() {
    End(suspectSince ? "unplugged (bus errors, then the device was gone)" : "the device is gone");
}

void LIBUSB_CALL StreamReader::Probed(libusb_transfer* transfer) {
    StreamReader& self = *static_cast<StreamReader*>(transfer->user_data);
    --self.inFlight;
    // Copied first, because resetting `probe` frees the transfer.
    const libusb_transfer_status status = transfer->status;
    self.probe.reset();
    if (self.stopping.load(std::memory_order_acquire)) return;
    if (status == LIBUSB_TRANSFER_NO_DEVICE) return self.Gone();
    // The device answers: the errors are the link's.
    if (self.suspectSince && status == LIBUSB_TRANSFER_COMPLETED) {
        self.End(self.BusErrorsText().c_str());
    }
}

void StreamReader::Run() {
    pthread_setname_np(pthread_self(), "fpd-usb-reader");
    RaiseReaderPriority();
    libusb_context* context = endpoint.context;
    lastProbe = std::chrono::steady_clock::now();
    // libusb runs callbacks only under this lock, so the state that callbacks and Round share
    // needs no mutex of its own.
    libusb_lock_events(context);
    while (!stopping.load(std::memory_order_acquire)) {
        if (libusb_event_handling_ok(context)) Round();
        // Letting go wakes the synchronous calls waiting for events; and a thread closing a handle
        // of this context takes the lock meanwhile.
        libusb_unlock_events(context);
        libusb_lock_events(context);
    }
    // Held-back and parked transfers are not in flight; cancelling them is a harmless no-op.
    for (const Transfer& transfer : owned) libusb_cancel_transfer(transfer.get());
    if (probe) libusb_cancel_transfer(probe.get());
    const auto deadline = std::chrono::steady_clock::now() + kCancelWait;
    // The callbacks see `stopping` and submit nothing more, so the count can only fall. The
    // deadline keeps a transfer that does not come back from blocking Stop's join.
    while (inFlight > 0 && std::chrono::steady_clock::now() < deadline) {
        timeval wait = kEventWait;  // cancelled transfers come back at once
        libusb_handle_events_locked(context, &wait);
    }
    libusb_unlock_events(context);
}

// Wakes the round in time for the next retry. A retry due in 30 ms waits 30000 microseconds, one
// overdue by 5 ms is clamped from -5000 to 0, and one 250 ms away is cut to the usual 100 ms.
timeval StreamReader::EventWait() const {
    if (!refusedSince) return kEventWait;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        retryAt - std::chrono::steady_clock::now());
    const long micros = std::clamp<long>(static_cast<long>(left.count()), 0, kEventWait.tv_usec);
    return timeval{0, micros};
}

void StreamReader::Round() {
    timeval wait = EventWait();
    libusb_handle_events_locked(endpoint.context, &wait);
    // Before the refilling steps, which would put new transfers in flight during a drain. Retry
    // comes ahead of TopUp so that transfers it frees for their size are replaced in the same
    // round.
    FollowDrain();
    if (draining) return;
    heldBack.Retry([this](libusb_transfer* transfer) { Recycle(transfer); });
    TopUp();
    ProbeIfIdle();
}

void StreamReader::FollowDrain() {
    const bool wanted = drainWanted.load();
    if (wanted && !draining) {
        draining = true;
        for (const Transfer& transfer : owned) libusb_cancel_transfer(transfer.get());
    }
    if (draining) {
        // A probe is counted in inFlight but is not part of the stream: with one under way, a
        // count of 1 means that all stream transfers are back.
        const bool back = inFlight == (probe ? 1u : 0u);
        {
            std::lock_guard<std::mutex> lock(drainMutex);
            drained = back && wanted;
        }
        if (drained) drainedChanged.notify_all();
    }
    if (wanted || !draining) return;
    draining = false;
    {
        std::lock_guard<std::mutex> lock(drainMutex);
        drained = false;
    }
    std::vector<libusb_transfer*> resumed;
    resumed.swap(parked);
    // Submitted again without being offered to the queue, so the bytes they brought are dropped.
    for (libusb_transfer* transfer : resumed) Recycle(transfer);
}

// Transfers in flight report an unplug themselves. When there are none, as when the queue is full
// and all are held back, only a control request can tell, so one goes out each kProbePeriod. Under
// suspicion they go out at the shorter pace of kSuspectProbe, whatever is in flight. One probe
// runs at a time.
void StreamReader::ProbeIfIdle() {
    const auto now = std::chrono::steady_clock::now();
    if (ended || probe) return;
    if (suspectSince) {
        if (now - *suspectSince >= kGoneWait) return End(BusErrorsText().c_str());
        if (now - lastProbe < kSuspectProbe) return;
    } else if (inFlight > 0 || now - lastProbe < kProbePeriod) {
        return;
    }
    lastProbe = now;
    Transfer request(libusb_alloc_transfer(0));
    // A control transfer keeps its 8-byte setup packet and its data in one buffer; the device
    // status is 2 bytes, which makes 10.
    auto* buffer = static_cast<unsigned char*>(std::malloc(LIBUSB_CONTROL_SETUP_SIZE + 2));
    if (!request || !buffer) {
        std::free(buffer);
        return;  // the next round tries again
    }
    libusb_fill_control_setup(buffer, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_STATUS, 0, 0, 2);
    libusb_fill_control_transfer(request.get(), endpoint.handle, buffer, &StreamReader::Probed,
                                 this, kProbeTimeoutMs);
    request->flags = LIBUSB_TRANSFER_FREE_BUFFER;
    const int submitted = libusb_submit_transfer(request.get());
    if (submitted == LIBUSB_ERROR_NO_DEVICE) return Gone();
    if (submitted != 0) return;
    ++inFlight;
    probe = std::move(request);
}

void StreamReader::Recycle(libusb_transfer* transfer) {
    if (ended) return;
    if (suspectSince) return Free(transfer);
    if (static_cast<unsigned>(transfer->length) != transferSize || owned.size() > Target()) {
        Free(transfer);  // TopUp replaces it with one of the size asked for
        return;
    }
    const int submitted = Submit(transfer);
    if (submitted == 0) return;
    // Freed before Refused, which judges by how many transfers are left in `owned`.
    Free(transfer);
    Refused(submitted);
}

void StreamReader::TopUp() {
    if (suspectSince) return;
    if (refusedSince && std::chrono::steady_clock::now() < retryAt) return;
    while (!ended && owned.size() < Target()) {
        libusb_transfer* transfer = NewTransfer(transferSize);
        const int submitted = transfer ? Submit(transfer) : LIBUSB_ERROR_NO_MEM;
        if (submitted == 0) continue;
        if (transfer) Free(transfer);
        Refused(submitted);
        return;
    }
    // Reached only with the set full again, so the spell of refusals is over and the next one will
    // be announced anew.
    if (refusedSince && !ended) {
        refusedSince.reset();
        starvedSince.reset();
        Say("%s: %zu transfers in flight again", label.c_str(), owned.size());
    }
}

void StreamReader::Refused(int error) {
    if (error == LIBUSB_ERROR_NO_DEVICE) return Gone();
    const auto now = std::chrono::steady_clock::now();
    retryAt = now + kRetryWait;
    if (!refusedSince) {
        refusedSince = now;
        // Fewer transfers still stream, only with less slack.
        Say("%s: %zu transfers in flight for now: %s", label.c_str(), owned.size(),
            libusb_error_name(error));
    }
    // With one transfer left the stream may go on short for as long as it likes. Only a spell with
    // none at all is timed, and it ends the stream after kRefusedFor.
    if (!owned.empty()) {
        starvedSince.reset();
        return;
    }
    if (!starvedSince) starvedSince = now;
    if (now - *starvedSince >= kRefusedFor) {
        char why[128];
        std::snprintf(why, sizeof why, "every bulk-in transfer refused for %lld s: %s",
                      static_cast<long long>(kRefusedFor.count()), libusb_error_name(error));
        End(why);
    }
}

int StreamReader::Submit(libusb_transfer* transfer) {
    const int submitted = libusb_submit_transfer(transfer);
    // A refused transfer gets no callback, so counting it would leave the count too high for good.
    if (submitted == 0) ++inFlight;
    return submitted;
}

libusb_transfer* StreamReader::NewTransfer(unsigned bytes) {
    Transfer transfer(libusb_alloc_transfer(0));
    // From malloc, because LIBUSB_TRANSFER_FREE_BUFFER makes libusb release the buffer with free.
    auto* buffer = static_cast<unsigned char*>(std::malloc(bytes));
    if (!transfer || !buffer) {
        std::free(buffer);
        return nullptr;
    }
    libusb_fill_bulk_transfer(transfer.get(), endpoint.handle, endpoint.address, buffer,
                              static_cast<int>(bytes), &StreamReader::Completed, this, 0);
    transfer->flags = LIBUSB_TRANSFER_FREE_BUFFER;
    // Owned before it is submitted, so the caller must Free it if libusb refuses it. The vector
    // may move its elements, but the returned pointer is to the transfer itself and stays valid.
    owned.push_back(std::move(transfer));
    return owned.back().get();
}

// The transfer must be in `owned` and not in flight; the pointer is dead afterwards.
void StreamReader::Free(libusb_transfer* transfer) {
    owned.erase(std::find_if(owned.begin(), owned.end(),
                             [transfer](const Transfer& t) { return t.get() == transfer; }));
}

void StreamReader::End(const char* why) {
    // The first reason stands; later failures are not reported.
    if (ended) return;
    ended = true;
    // Said first: whoever sees the handle fail finds the reason already written.
    Say("%s: the stream ended: %s", label.c_str(), why);
    queue.Shut();
}

std::size_t StreamReader::Target() const {
    // Larger transfers mean fewer of them, so that about the same number of bytes stays in flight,
    // but at least one. Needs the size that Start sets: it is 0 before.
    return std::max(1u, kBytesInFlight / transferSize.load());
}

}  // namespace d2xx::libftdi
