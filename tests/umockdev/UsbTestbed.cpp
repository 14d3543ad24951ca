/*
 * Owns one umockdev test bed from construction to destruction. Calls that report through a GError
 * hand their result to Check, which turns a failure into a std::runtime_error naming the call, so
 * callers need no status checks.
 */
#include "UsbTestbed.h"

#include <stdexcept>

namespace emulated {

namespace {
void Check(gboolean done, GError* error, const char* what) {
    if (done) return;
    const std::string message = std::string(what) + ": " + (error ? error->message : "failed");
    // Frees the error only after its text has been copied into the message.
    g_clear_error(&error);
    throw std::runtime_error(message);
}
}  // namespace

UsbTestbed::UsbTestbed() : testbed(umockdev_testbed_new()) {}

UsbTestbed::~UsbTestbed() {
    g_object_unref(testbed);
}

void UsbTestbed::Add(const std::string& record) {
    GError* error = nullptr;
    Check(umockdev_testbed_add_from_string(testbed, record.c_str(), &error), error,
          "umockdev_testbed_add_from_string");
}

void UsbTestbed::Remove(const std::string& sysfsPath) {
    // The event goes out first, while the device it names is still in the tree.
    umockdev_testbed_uevent(testbed, sysfsPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed, sysfsPath.c_str());
}

void UsbTestbed::Attach(const std::string& devnode, UMockdevIoctlBase* handler) {
    GError* error = nullptr;
    Check(umockdev_testbed_attach_ioctl(testbed, devnode.c_str(), handler, &error), error,
          "umockdev_testbed_attach_ioctl");
}

void UsbTestbed::Detach(const std::string& devnode) {
    GError* error = nullptr;
    Check(umockdev_testbed_detach_ioctl(testbed, devnode.c_str(), &error), error,
          "umockdev_testbed_detach_ioctl");
}

std::string UsbTestbed::RootDir() const {
    gchar* root = umockdev_testbed_get_root_dir(testbed);
    const std::string dir = root;
    // The caller owns the returned string, so it is copied and then freed.
    g_free(root);
    return dir;
}

}  // namespace emulated
