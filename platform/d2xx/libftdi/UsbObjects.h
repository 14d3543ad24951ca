#pragma once
// Owners of the libftdi and libusb objects the backend holds.

#include <ftdi.h>
#include <libusb.h>

#include <memory>

namespace d2xx::libftdi {

struct FtdiFree {
    void operator()(ftdi_context* ftdi) const { ftdi_free(ftdi); }
};
// A libftdi context with its own libusb context; null when libusb could not start.
using FtdiContext = std::unique_ptr<ftdi_context, FtdiFree>;
inline FtdiContext NewFtdiContext() {
    return FtdiContext(ftdi_new());
}

struct DeviceListFree {
    void operator()(ftdi_device_list* list) const { ftdi_list_free2(list); }
};
using DeviceList = std::unique_ptr<ftdi_device_list, DeviceListFree>;

struct DeviceUnref {
    void operator()(libusb_device* device) const { libusb_unref_device(device); }
};
// A reference on a libusb device, so that it outlives the list it was found in.
using DeviceRef = std::unique_ptr<libusb_device, DeviceUnref>;
inline DeviceRef RefDevice(libusb_device* device) {
    return DeviceRef(libusb_ref_device(device));
}

struct HandleClose {
    void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};
using DeviceHandle = std::unique_ptr<libusb_device_handle, HandleClose>;

struct TransferFree {
    void operator()(libusb_transfer* transfer) const { libusb_free_transfer(transfer); }
};
// A transfer; with LIBUSB_TRANSFER_FREE_BUFFER set it owns its buffer too.
using Transfer = std::unique_ptr<libusb_transfer, TransferFree>;

}  // namespace d2xx::libftdi
