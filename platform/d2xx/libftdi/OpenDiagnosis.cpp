/*
 * Finds the cause of a failed open by repeating the step with libusb. WhyNotOpened sorts by
 * libftdi's status: a failed open is tried again for libusb's own error, a failed configuration or
 * claim is put down to a kernel driver or another program, and other statuses are answered without
 * a probe. The probe handles are closed on return, so a diagnosis does not keep the device open.
 */
#include "OpenDiagnosis.h"

#include "UdevState.h"

namespace d2xx::libftdi {

namespace {
// ftdi_usb_open_dev's statuses that have a cause worth finding.
constexpr int kOpenFailed = -4;
constexpr int kConfigurationFailed = -3;
constexpr int kClaimFailed = -5;
constexpr int kDetachDenied = -8;

// A missing permission has two remedies, so udev is asked first: while it is still setting the
// node up, trying again is enough; after that, rules are missing.
std::string WhyNoOpen(int error, const ListedDevice& listed) {
    switch (error) {
        case LIBUSB_ERROR_ACCESS:
            if (UdevIsSettingUp(listed.address)) {
                return "no permission on " + NodePath(listed.address) +
                       " yet: udev has not finished setting it up (try again)";
            }
            return "no permission on " + NodePath(listed.address) +
                   " (install the udev rules for FT232H detectors)";
        case LIBUSB_ERROR_NO_DEVICE: return "it was unplugged";
        default: return std::string("libusb cannot open it: ") + libusb_error_name(error);
    }
}

// A second handle shows whether a kernel driver still holds the interface; without one, another
// program has claimed it.
std::string WhyNoClaim(const ListedDevice& listed) {
    libusb_device_handle* probe = nullptr;
    const int opened = libusb_open(listed.device.get(), &probe);
    if (opened != 0) return WhyNoOpen(opened, listed);
    const DeviceHandle owned(probe);
    // Only 1 means a bound driver; 0 and libusb's negative errors both fall through to the busy
    // answer.
    if (libusb_kernel_driver_active(probe, 0) == 1) {
        return "a kernel driver (ftdi_sio) is bound to it and could not be detached";
    }
    return "it is busy: another program has it open";
}
}  // namespace

bool RefusedForPermission(const ListedDevice& listed) {
    libusb_device_handle* probe = nullptr;
    const int opened = libusb_open(listed.device.get(), &probe);
    const DeviceHandle owned(probe);
    return opened == LIBUSB_ERROR_ACCESS;
}

std::string WhyNotOpened(ftdi_context& ftdi, const ListedDevice& listed, int openStatus) {
    switch (openStatus) {
        case kOpenFailed: {
            libusb_device_handle* probe = nullptr;
            const int opened = libusb_open(listed.device.get(), &probe);
            const DeviceHandle owned(probe);
            // The cause has passed between the two attempts, so there is no error left to name.
            return opened == 0 ? "libusb could not open it a moment ago"
                               : WhyNoOpen(opened, listed);
        }
        case kConfigurationFailed:
        case kClaimFailed: return WhyNoClaim(listed);
        case kDetachDenied: return "no permission to detach the kernel driver (ftdi_sio) from it";
        default: return ftdi_get_error_string(&ftdi);
    }
}

}  // namespace d2xx::libftdi
