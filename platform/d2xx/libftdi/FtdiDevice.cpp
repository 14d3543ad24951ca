#include "FtdiDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "OpenDiagnosis.h"
#include "Say.h"
#include "UdevState.h"

namespace d2xx::libftdi {

namespace {
constexpr ULONG kUsbSizeStep = 64;
constexpr ULONG kMaxUsbSize = 65536;
constexpr UCHAR kMinLatencyMs = 2;
// udev applies the rules and grants the seat's access within a few hundred milliseconds of a
// plug-in.
constexpr std::chrono::seconds kUdevWait{1};
constexpr std::chrono::milliseconds kUdevPoll{20};

bool ValidUsbSize(ULONG bytes) {
    return bytes >= kUsbSizeStep && bytes <= kMaxUsbSize && bytes % kUsbSizeStep == 0;
}

void CopyText(char* field, std::size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}
}  // namespace

FT_STATUS FtdiDevice::Open(FtdiContext ftdi, ListedDevice listed,
                           std::shared_ptr<FtdiDevice>& opened) {
    const std::string label = Label(listed);
    int status = ftdi_usb_open_dev(ftdi.get(), listed.device.get());
    // Read before the check below, so that a change after it shows.
    int64_t nodeChanged = NodeChangeTime(listed.address);
    if (status != 0 && UdevRuns() && RefusedForPermission(listed)) {
        // Once more when the access is there, or at the deadline; tried again only when the
        // node's permissions changed, not in between, where it would only be refused again.
        const auto deadline = std::chrono::steady_clock::now() + kUdevWait;
        bool refused = true;
        while (refused && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kUdevPoll);
            const int64_t changed = NodeChangeTime(listed.address);
            if (changed == nodeChanged) continue;
            nodeChanged = changed;
            refused = RefusedForPermission(listed);
        }
        if (refused) {
            Say("%s: no access to %s after waiting %lld ms for udev to grant it", label.c_str(),
                NodePath(listed.address).c_str(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(kUdevWait).count()));
        }
        status = ftdi_usb_open_dev(ftdi.get(), listed.device.get());
    }
    if (status != 0) {
        Say("cannot open %s: %s", label.c_str(), WhyNotOpened(*ftdi, listed, status).c_str());
        return FT_DEVICE_NOT_OPENED;
    }
    // A stall halts the endpoint until the host clears it, across closes: a stream that ended on
    // one would otherwise end again at every reopen.
    const int cleared = libusb_clear_halt(ftdi->usb_dev, static_cast<unsigned char>(ftdi->out_ep));
    if (cleared != 0) {
        Say("cannot open %s: clearing its IN endpoint's halt failed: %s", label.c_str(),
            libusb_error_name(cleared));
        ftdi_usb_close(ftdi.get());
        return FT_DEVICE_NOT_OPENED;
    }
    std::shared_ptr<FtdiDevice> device(new FtdiDevice(std::move(ftdi), std::move(listed), label));
    // Read while this thread is the only one handling the context's events: libusb's synchronous
    // requests would otherwise complete on the reader's thread. No byte streams before the module
    // has configured the chip, so the transfers are still in flight before anything reaches it.
    if (device->listed.record.Type == FT_DEVICE_232H) {
        device->eeprom = ReadChipEeprom(*device->ftdi);
        if (!device->eeprom.IsFifo()) {
            Say("%s: its EEPROM is %s%s, not in 245 FIFO mode: in synchronous FIFO mode no byte "
                "will arrive (program channel A as 245 FIFO, e.g. with FT_Prog or ftdi_eeprom)",
                label.c_str(), device->eeprom.status == FT_OK ? "in " : "",
                device->eeprom.ModeText().c_str());
        }
    }
    const int started = device->reader.Start(device->ftdi->readbuffer_chunksize);
    if (started != 0) {
        Say("cannot stream from %s: %s", label.c_str(), libusb_error_name(started));
        return FT_DEVICE_NOT_OPENED;  // the device closes as `device` goes
    }
    opened = std::move(device);
    return FT_OK;
}

FtdiDevice::FtdiDevice(FtdiContext ftdiContext, ListedDevice listedDevice, std::string name)
    : ftdi(std::move(ftdiContext)),
      listed(std::move(listedDevice)),
      label(std::move(name)),
      queue(kQueueBytes, [this] { reader.Wake(); }),
      // libftdi names the endpoints as the chip sees them: its out_ep is the host's bulk-in.
      reader({ftdi->usb_ctx, ftdi->usb_dev, static_cast<unsigned char>(ftdi->out_ep),
              ftdi->max_packet_size},
             queue, label),
      writeChunk(ftdi->writebuffer_chunksize) {}

FtdiDevice::~FtdiDevice() {
    Release();
}

bool FtdiDevice::Enter() {
    std::lock_guard<std::mutex> lock(callsMutex);
    if (closing) return false;
    ++callsInside;
    return true;
}

void FtdiDevice::Leave() {
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        --callsInside;
    }
    callsLeft.notify_all();
}

void FtdiDevice::Close() {
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        closing = true;
    }
    // Reads wake and fail; writes in flight are cancelled, which the reader thread hands back.
    queue.Shut();
    writes.CancelAll();
    {
        std::unique_lock<std::mutex> lock(callsMutex);
        callsLeft.wait(lock, [this] { return callsInside == 0; });
    }
    Release();
}

void FtdiDevice::Release() {
    queue.Shut();
    reader.Stop();
    std::lock_guard<std::mutex> lock(control);
    if (released) return;
    released = true;
    ftdi_usb_close(ftdi.get());
}

template <class Call>
FT_STATUS FtdiDevice::Control(Call&& call) {
    std::lock_guard<std::mutex> lock(control);
    if (!IsLive()) return FT_IO_ERROR;
    return call(ftdi.get()) == 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS FtdiDevice::Reset() {
    // Transfers partly filled before the reset would complete after the purge, bringing bytes
    // from before it: they are cancelled and what they bring dropped, then submitted afresh.
    std::lock_guard<std::mutex> lock(resetting);
    reader.Drain();
    const FT_STATUS status = Control([](ftdi_context* c) { return ftdi_usb_reset(c); });
    // The chip dropped what it held; what the driver holds goes too, as D2XX's reset purges both.
    if (status == FT_OK) queue.Purge();
    reader.Resume();
    return status;
}

FT_STATUS FtdiDevice::SetBitMode(UCHAR mask, UCHAR mode) {
    return Control([=](ftdi_context* c) { return ftdi_set_bitmode(c, mask, mode); });
}

FT_STATUS FtdiDevice::SetLatencyTimer(UCHAR ms) {
    if (ms < kMinLatencyMs) return FT_INVALID_PARAMETER;
    return Control([=](ftdi_context* c) { return ftdi_set_latency_timer(c, ms); });
}

FT_STATUS FtdiDevice::SetUsbParameters(ULONG inSize, ULONG outSize) {
    if (!ValidUsbSize(inSize) || !ValidUsbSize(outSize)) return FT_INVALID_PARAMETER;
    if (!IsLive()) return FT_IO_ERROR;
    // The sizes asked for, not libftdi's 16 KiB cap on reads (a workaround for kernels before
    // 2.6.32): a quarter of the completions at 64 KiB.
    reader.SetTransferSize(inSize);
    writeChunk = outSize;
    return FT_OK;
}

FT_STATUS FtdiDevice::SetFlowControl(USHORT mode, UCHAR xon, UCHAR xoff) {
    int libftdiMode = 0;
    switch (mode) {
        case FT_FLOW_NONE: libftdiMode = SIO_DISABLE_FLOW_CTRL; break;
        case FT_FLOW_RTS_CTS: libftdiMode = SIO_RTS_CTS_HS; break;
        case FT_FLOW_DTR_DSR: libftdiMode = SIO_DTR_DSR_HS; break;
        case FT_FLOW_XON_XOFF:
            return Control([=](ftdi_context* c) { return ftdi_setflowctrl_xonxoff(c, xon, xoff); });
        default: return FT_INVALID_PARAMETER;
    }
    return Control([=](ftdi_context* c) { return ftdi_setflowctrl(c, libftdiMode); });
}

FT_STATUS FtdiDevice::SetEventNotification(DWORD mask, void* event) {
    if (!IsLive()) return FT_IO_ERROR;
    queue.SetEvent(mask & FT_EVENT_RXCHAR ? event : nullptr);
    return FT_OK;
}

FT_STATUS FtdiDevice::SetTimeouts(ULONG readMs, ULONG writeMs) {
    if (!IsLive()) return FT_IO_ERROR;
    readTimeoutMs = readMs;
    writeTimeoutMs = writeMs;
    return FT_OK;
}

FT_STATUS FtdiDevice::QueueStatus(DWORD* rxBytes) const {
    const std::optional<std::size_t> size = queue.Size();
    if (!size) return FT_IO_ERROR;
    *rxBytes = static_cast<DWORD>(*size);
    return FT_OK;
}

FT_STATUS FtdiDevice::Read(uint8_t* buffer, DWORD toRead, DWORD* got) {
    std::size_t copied = 0;
    const bool read = queue.Read(buffer, toRead, readTimeoutMs, copied).has_value();
    *got = static_cast<DWORD>(copied);
    return read ? FT_OK : FT_IO_ERROR;
}

FT_STATUS FtdiDevice::Write(const uint8_t* data, DWORD toWrite, DWORD* put) {
    using Clock = std::chrono::steady_clock;
    *put = 0;
    if (!IsLive()) return FT_IO_ERROR;
    const uint32_t timeoutMs = writeTimeoutMs;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Straight to libusb, to the chip's in_ep: libftdi's writes forget how much went out when they
    // time out.
    while (*put < toWrite) {
        unsigned waitMs = 0;  // libusb's "no limit", like D2XX's
        if (timeoutMs != 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            waitMs = static_cast<unsigned>(left.count());
        }
        const int chunk = static_cast<int>(std::min<DWORD>(toWrite - *put, writeChunk));
        int moved = 0;
        const int status = writes.Send(ftdi->usb_dev, static_cast<unsigned char>(ftdi->in_ep),
                                       data + *put, chunk, waitMs, moved);
        *put += static_cast<DWORD>(moved);
        if (status == LIBUSB_ERROR_TIMEOUT) break;
        if (status == LIBUSB_ERROR_NO_DEVICE) {
            Say("%s: a write found the device gone", label.c_str());
            queue.Shut();
        }
        if (status != 0) return FT_IO_ERROR;
    }
    return FT_OK;
}

FT_STATUS FtdiDevice::Info(FT_DEVICE* type, DWORD* id, char* serial, char* description) const {
    if (!IsLive()) return FT_IO_ERROR;
    if (type) *type = listed.record.Type;
    if (id) *id = listed.record.ID;
    if (serial) CopyText(serial, sizeof listed.record.SerialNumber, listed.record.SerialNumber);
    if (description) {
        CopyText(description, sizeof listed.record.Description, listed.record.Description);
    }
    return FT_OK;
}

FT_STATUS FtdiDevice::EepromRead(void* data, DWORD size, char* manufacturer,
                                  char* manufacturerId, char* description, char* serial) const {
    if (!data || size < sizeof(FT_EEPROM_232H)) return FT_INVALID_PARAMETER;
    auto* fields = static_cast<FT_EEPROM_232H*>(data);
    if (fields->common.deviceType != listed.record.Type || listed.record.Type != FT_DEVICE_232H) {
        return FT_INVALID_PARAMETER;  // the backend decodes an FT232H's EEPROM only
    }
    if (!IsLive()) return FT_IO_ERROR;
    if (eeprom.status != FT_OK) return eeprom.status;
    *fields = eeprom.fields;
    // D2XX's buffers: 32, 16, 64 and 16 bytes.
    if (manufacturer) CopyText(manufacturer, 32, eeprom.manufacturer.c_str());
    // The manufacturer id is the serial number's prefix, as FTDI's tools write it.
    if (manufacturerId) CopyText(manufacturerId, 3, listed.record.SerialNumber);
    if (description) CopyText(description, 64, listed.record.Description);
    if (serial) CopyText(serial, 16, listed.record.SerialNumber);
    return FT_OK;
}

}  // namespace d2xx::libftdi
