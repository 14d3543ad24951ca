/*
 * Makes a write that blocks its caller but can be cancelled. Send submits one transfer and sleeps
 * until Completed has taken it off the in-flight list, which is the sign that libusb is done with
 * it. One mutex guards the list and the cancelled flag, so CancelAll either finds a transfer
 * listed and cancels it or makes Send refuse before submitting.
 */
#include "OutTransfers.h"

#include <algorithm>

namespace d2xx::libftdi {

namespace {
int StatusOf(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED: return 0;
        case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
        case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
        case LIBUSB_TRANSFER_CANCELLED: return LIBUSB_ERROR_INTERRUPTED;
        case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
        default: return LIBUSB_ERROR_IO;
    }
}
}  // namespace

void LIBUSB_CALL OutTransfers::Completed(libusb_transfer* transfer) {
    auto& self = *static_cast<OutTransfers*>(transfer->user_data);
    {
        std::lock_guard<std::mutex> lock(self.mutex);
        self.inFlight.erase(std::find(self.inFlight.begin(), self.inFlight.end(), transfer));
    }
    // All are woken because several writes may be waiting, each for its own transfer.
    self.back.notify_all();
}

int OutTransfers::Send(libusb_device_handle* handle, unsigned char endpoint, const uint8_t* data,
                       int length, unsigned timeoutMs, int& moved) {
    moved = 0;
    const Transfer transfer(libusb_alloc_transfer(0));
    if (!transfer) return LIBUSB_ERROR_NO_MEM;
    // libusb only reads an out transfer's buffer.
    libusb_fill_bulk_transfer(transfer.get(), handle, endpoint, const_cast<uint8_t*>(data), length,
                              &OutTransfers::Completed, this, timeoutMs);
    std::unique_lock<std::mutex> lock(mutex);
    if (cancelled) return LIBUSB_ERROR_INTERRUPTED;
    // Listed before it is submitted, under the lock: the callback, on the reader thread, finds it.
    inFlight.push_back(transfer.get());
    const int submitted = libusb_submit_transfer(transfer.get());
    if (submitted != 0) {
        inFlight.pop_back();
        return submitted;
    }
    // The wait releases the mutex, which Completed needs to take the transfer off the list.
    back.wait(lock, [&] {
        return std::find(inFlight.begin(), inFlight.end(), transfer.get()) == inFlight.end();
    });
    // Read whatever the status: a write that timed out or was cancelled may have sent part of its
    // bytes.
    moved = transfer->actual_length;
    return StatusOf(transfer->status);
}

void OutTransfers::CancelAll() {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
    for (libusb_transfer* transfer : inFlight) libusb_cancel_transfer(transfer);
}

}  // namespace d2xx::libftdi
