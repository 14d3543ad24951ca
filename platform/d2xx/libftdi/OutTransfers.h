#pragma once
// The bulk-out transfers of a device's writes, kept where a close can reach them: a write that the
// detector holds off waits without limit (a time-out of 0), and only cancelling its transfer ends
// it. libusb's synchronous writes cannot be cancelled from another thread, so each write submits
// its transfer and waits for the callback, which the reader thread runs as it handles the
// context's events.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "UsbObjects.h"

namespace d2xx::libftdi {

class OutTransfers {
public:
    // Sends `length` bytes to `endpoint`, waiting up to `timeoutMs` (0: no limit). A libusb
    // status: 0, LIBUSB_ERROR_TIMEOUT, LIBUSB_ERROR_NO_DEVICE, LIBUSB_ERROR_INTERRUPTED once
    // cancelled (then at once, for every later one), or another error; `moved` says how much went
    // out.
    int Send(libusb_device_handle* handle, unsigned char endpoint, const uint8_t* data,
             int length, unsigned timeoutMs, int& moved);
    // Cancels the transfers in flight and refuses later ones; Send returns once its transfer is
    // back.
    void CancelAll();

private:
    static void LIBUSB_CALL Completed(libusb_transfer* transfer);

    std::mutex mutex;
    std::condition_variable back;
    std::vector<libusb_transfer*> inFlight;  // guarded by `mutex`, like `cancelled`
    bool cancelled = false;
};

}  // namespace d2xx::libftdi
