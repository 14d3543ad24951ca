#include "StreamReader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "Say.h"

namespace d2xx::libftdi {

namespace {
// How long Stop waits for cancelled transfers; a device that is gone answers at once.
constexpr std::chrono::seconds kCancelWait{2};
constexpr timeval kEventWait{0, 100 * 1000};

const char* StatusText(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_NO_DEVICE: return "the device is gone";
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

unsigned StreamReader::TransferSize(unsigned requested, unsigned packetSize) {
    const unsigned packets = std::max(1u, (requested + packetSize - 1) / packetSize);
    return packets * packetSize;
}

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

void StreamReader::SetTransferSize(unsigned bytes) {
    transferSize = TransferSize(bytes, endpoint.packetSize);
    Wake();
}

void StreamReader::Wake() {
    libusb_interrupt_event_handler(endpoint.context);
}

void StreamReader::Stop() {
    if (!thread.joinable()) return;
    // Release: the thread that sees the flag sees the device as its closer left it.
    stopping.store(true, std::memory_order_release);
    Wake();
    thread.join();
}

void LIBUSB_CALL StreamReader::Completed(libusb_transfer* transfer) {
    StreamReader& self = *static_cast<StreamReader*>(transfer->user_data);
    --self.inFlight;
    if (self.stopping.load(std::memory_order_acquire) || self.ended) return;
    switch (transfer->status) {
        case LIBUSB_TRANSFER_COMPLETED:
        case LIBUSB_TRANSFER_ERROR:  // a damaged packet: keep what did arrive and go on
            if (self.heldBack.Offer(transfer)) self.Recycle(transfer);
            return;
        default: self.End(StatusText(transfer->status)); return;
    }
}

void StreamReader::Run() {
    libusb_context* context = endpoint.context;
    libusb_lock_events(context);
    while (!stopping.load(std::memory_order_acquire)) {
        if (libusb_event_handling_ok(context)) {
            timeval wait = kEventWait;
            libusb_handle_events_locked(context, &wait);
            heldBack.Retry([this](libusb_transfer* transfer) { Recycle(transfer); });
            TopUp();
        }
        // Letting go wakes the synchronous calls waiting for events; and a thread closing a handle
        // of this context takes the lock meanwhile.
        libusb_unlock_events(context);
        libusb_lock_events(context);
    }
    // Held-back transfers are not in flight; cancelling them is a harmless no-op.
    for (const Transfer& transfer : owned) libusb_cancel_transfer(transfer.get());
    const auto deadline = std::chrono::steady_clock::now() + kCancelWait;
    while (inFlight > 0 && std::chrono::steady_clock::now() < deadline) {
        timeval wait = kEventWait;
        libusb_handle_events_locked(context, &wait);
    }
    libusb_unlock_events(context);
}

void StreamReader::Recycle(libusb_transfer* transfer) {
    if (ended) return;
    if (static_cast<unsigned>(transfer->length) != transferSize || owned.size() > Target()) {
        Free(transfer);  // TopUp replaces it with one of the size asked for
        return;
    }
    const int submitted = Submit(transfer);
    if (submitted == 0) return;
    Free(transfer);
    Refused(submitted);
}

void StreamReader::TopUp() {
    while (!ended && owned.size() < Target()) {
        libusb_transfer* transfer = NewTransfer(transferSize);
        const int submitted = transfer ? Submit(transfer) : LIBUSB_ERROR_NO_MEM;
        if (submitted == 0) continue;
        if (transfer) Free(transfer);
        Refused(submitted);
        return;
    }
}

void StreamReader::Refused(int error) {
    if (error == LIBUSB_ERROR_NO_DEVICE) {
        End("the device is gone");
        return;
    }
    cap = owned.size();
    if (owned.empty()) {
        End(libusb_error_name(error));
        return;
    }
    // Fewer transfers still stream, only with less slack.
    Say("%s: %zu transfers in flight, not more: %s", label.c_str(), owned.size(),
        libusb_error_name(error));
}

int StreamReader::Submit(libusb_transfer* transfer) {
    const int submitted = libusb_submit_transfer(transfer);
    if (submitted == 0) ++inFlight;
    return submitted;
}

libusb_transfer* StreamReader::NewTransfer(unsigned bytes) {
    Transfer transfer(libusb_alloc_transfer(0));
    auto* buffer = static_cast<unsigned char*>(std::malloc(bytes));
    if (!transfer || !buffer) {
        std::free(buffer);
        return nullptr;
    }
    libusb_fill_bulk_transfer(transfer.get(), endpoint.handle, endpoint.address, buffer,
                              static_cast<int>(bytes), &StreamReader::Completed, this, 0);
    transfer->flags = LIBUSB_TRANSFER_FREE_BUFFER;
    owned.push_back(std::move(transfer));
    return owned.back().get();
}

void StreamReader::Free(libusb_transfer* transfer) {
    owned.erase(std::find_if(owned.begin(), owned.end(),
                             [transfer](const Transfer& t) { return t.get() == transfer; }));
}

void StreamReader::End(const char* why) {
    if (ended) return;
    ended = true;
    queue.Shut();
    Say("%s: the stream ended: %s", label.c_str(), why);
}

std::size_t StreamReader::Target() const {
    const std::size_t wanted = std::max(1u, kBytesInFlight / transferSize.load());
    return std::min(wanted, cap);
}

}  // namespace d2xx::libftdi
