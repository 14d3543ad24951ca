/*
 * Plays an FT232H behind a usbfs device node, answering the host's ioctls through umockdev. The
 * constructor publishes the device and its interface; from then on each ioctl arrives in Handle.
 * Submit finishes control requests and writes at once, unless a write is held for want of room,
 * and queues reads. Reap hands finished URBs back and, when there are none, lets EndedIn move the
 * front read along. The emulation has no thread of its own, so packets and the latency timer
 * advance when the host reaps. Tests queue packets and set faults from their threads, and one
 * mutex guards that shared state.
 */
#include "EmulatedFt232h.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>

namespace emulated {

namespace {
constexpr uint8_t kStatus[2] = {0x32, 0x60};  // what an idle FT232H reports: CTS, DSR; THRE, TEMT
constexpr uint8_t kInEndpoint = 0x81;
constexpr std::size_t kSetupBytes = 8;

constexpr uint8_t kVendorType = 0x40;
// Bits 5 and 6 of the request type tell standard from vendor requests, and bit 7 the direction:
// 0xC0 & 0x60 is 0x40, a vendor request, and its top bit makes it a read.
constexpr uint8_t kTypeMask = 0x60;
constexpr uint8_t kDirectionIn = 0x80;
constexpr uint8_t kGetStatus = 0;
constexpr uint8_t kResetRequest = 0x00;  // value 0 resets the chip, 1 purges what it holds for the host
constexpr uint16_t kPurgeRx = 1;
constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kSetLatencyTimer = 0x09;
constexpr uint8_t kReadEeprom = 0x90;
constexpr uint8_t kDeviceDescriptor = 1;
constexpr uint8_t kConfigDescriptor = 2;
constexpr uint8_t kStringDescriptor = 3;

// USB sends 16-bit values low byte first, so 0x0403 becomes 03 04.
void Le16(std::vector<uint8_t>& out, unsigned value) {
    out.push_back(value & 0xFF);
    out.push_back(value >> 8 & 0xFF);
}

std::vector<uint8_t> DeviceDescriptor(const ChipDesc& desc) {
    std::vector<uint8_t> d = {18, kDeviceDescriptor};
    Le16(d, 0x0200);
    d.insert(d.end(), {0, 0, 0, 64});
    Le16(d, desc.vendorId);
    Le16(d, desc.productId);
    Le16(d, desc.bcdDevice);
    // The indexes of the manufacturer, product and serial strings, which AnswerControl must serve
    // under the same numbers, then the count of configurations.
    d.insert(d.end(), {1, 2, 3, 1});
    return d;
}

// One configuration, one vendor interface with the chip's bulk-in and bulk-out endpoints.
std::vector<uint8_t> ConfigDescriptor(unsigned packetSize) {
    std::vector<uint8_t> c = {9, kConfigDescriptor};
    // The total length, 32 bytes, covers the interface and endpoint descriptors that follow; it
    // has to change with them, since a host uses it to ask for the whole.
    Le16(c, 9 + 9 + 7 + 7);
    c.insert(c.end(), {1, 1, 0, 0x80, 45});
    c.insert(c.end(), {9, 4, 0, 0, 2, 0xFF, 0xFF, 0xFF, 2});
    for (const uint8_t endpoint : {kInEndpoint, uint8_t{0x02}}) {
        c.insert(c.end(), {7, 5, endpoint, 2});
        Le16(c, packetSize);
        c.push_back(0);
    }
    return c;
}

std::vector<uint8_t> StringDescriptor(const std::string& text) {
    // Two header bytes and two for each UTF-16 character: "FTDI" gives 10. The length is a single
    // byte, so a text may have at most 126 characters.
    std::vector<uint8_t> s = {static_cast<uint8_t>(2 + 2 * text.size()), kStringDescriptor};
    for (const char c : text) Le16(s, static_cast<uint8_t>(c));
    return s;
}

// An FT232H's 256-byte EEPROM: channel A's type in the low bits of byte 0, the USB ids, and the
// checksum in the last word, as FTDI's tools write it.
std::vector<uint8_t> EepromImage(const ChipDesc& desc) {
    std::vector<uint8_t> image(256, desc.eeprom == Eeprom::Blank ? 0xFF : 0x00);
    // An erased chip reads as 0xFF throughout and gets no checksum.
    if (desc.eeprom == Eeprom::Blank) return image;
    image[0x00] = desc.eeprom == Eeprom::Fifo245 ? 0x01 : 0x00;
    image[0x02] = desc.vendorId & 0xFF;
    image[0x03] = desc.vendorId >> 8;
    image[0x04] = desc.productId & 0xFF;
    image[0x05] = desc.productId >> 8;
    image[0x06] = desc.bcdDevice & 0xFF;
    image[0x07] = desc.bcdDevice >> 8;
    image[0x08] = 0x80;  // bus powered
    image[0x09] = 50;    // 100 mA
    uint16_t checksum = 0xAAAA;
    // Each little-endian word is mixed in and the sum rotated left by one bit. For a FIFO chip the
    // first word is 0x0001: 0xAAAA becomes 0xAAAB, then 0x5557. The loop ends with the word at
    // 252, leaving the last one for the result.
    for (std::size_t i = 0; i + 2 < image.size(); i += 2) {
        checksum ^= static_cast<uint16_t>(image[i] | image[i + 1] << 8);
        checksum = static_cast<uint16_t>(checksum << 1 | checksum >> 15);
    }
    image[image.size() - 2] = checksum & 0xFF;
    image[image.size() - 1] = checksum >> 8;
    return image;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string hex;
    char digits[3];
    for (const uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        hex += digits;
    }
    return hex;
}

// Device nodes have three digits, so address 3 is written as "003".
std::string Number(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%03u", value);
    return text;
}

// An ioctl fails with -1 and an errno value, and succeeds with 0.
void Complete(UMockdevIoctlClient* client, int error = 0) {
    umockdev_ioctl_client_complete(client, error ? -1 : 0, error);
}

// A local copy of the ioctl's argument structure; the arg keeps it until the ioctl completes.
template <class T>
T& Resolve(UMockdevIoctlData* arg) {
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(T), nullptr);
    g_object_unref(data);
    return *reinterpret_cast<T*>(data->data);
}
}  // namespace

// A URB the host submitted, with local copies of it and its buffer that go back to the host when
// it is reaped.
struct EmulatedFt232h::Urb {
    // Takes over the reference that umockdev_ioctl_data_resolve returned; the destructor gives it
    // up, so an Urb must have just one owner.
    explicit Urb(UMockdevIoctlData* data) : data(data) {}
    ~Urb() { g_object_unref(data); }
    usbdevfs_urb& Fields() { return *reinterpret_cast<usbdevfs_urb*>(data->data); }
    uint8_t* Buffer() { return static_cast<uint8_t*>(Fields().buffer); }
    UMockdevIoctlData* const data;
};

EmulatedFt232h::EmulatedFt232h(UsbTestbed& testbed, ChipDesc chip)
    : testbed(testbed), desc(std::move(chip)), handler(umockdev_ioctl_base_new()) {
    lastSent = lastFilled = Clock::now();  // before umockdev's thread can ask
    g_signal_connect(handler, "handle-ioctl", reinterpret_cast<GCallback>(&OnIoctl), this);
    // The handler first, so that no open of the new node can miss it.
    testbed.Attach(Devnode(), handler);
    // A umockdev record: P is the path without "/sys", N the node without "/dev/", E a udev
    // property, A a sysfs attribute and H a binary one in hex. The doubled backslash leaves "\n"
    // as two characters in the record, which umockdev turns into the newline that ends an
    // attribute.
    std::string record = "P: " + SysfsPath().substr(4) + "\nN: " + Devnode().substr(5) + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: BUSNUM=001\n";
    record += "E: DEVNUM=" + Number(desc.address) + "\nE: DEVNAME=" + Devnode() + "\n";
    record += "A: busnum=1\\n\nA: devnum=" + std::to_string(desc.address) + "\\n\n";
    record += "A: bConfigurationValue=1\\n\nA: speed=" + std::string(desc.highSpeed ? "480" : "12");
    record += "\\n\n";
    // Without these attributes, the texts can be had only through string descriptors, and those
    // have a switch of their own in stringsOverUsb.
    if (desc.stringsInSysfs) {
        record += "A: serial=" + desc.serial + "\\n\nA: product=" + desc.description + "\\n\n";
    }
    std::vector<uint8_t> descriptors = DeviceDescriptor(desc);
    const std::vector<uint8_t> config = ConfigDescriptor(PacketSize());
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    record += "H: descriptors=" + Hex(descriptors) + "\n";
    testbed.Add(record);
    // Its interface, where the kernel's serial driver binds and the udev rules look.
    char product[32];
    // Hex without leading zeros, as the kernel writes PRODUCT: 0x0403, 0x6014 and 0x0900 give
    // "403/6014/900".
    std::snprintf(product, sizeof product, "%x/%x/%x", desc.vendorId, desc.productId,
                  desc.bcdDevice);
    std::string child = "P: " + InterfacePath().substr(4) + "\n";
    child += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n";
    child += "E: PRODUCT=" + std::string(product) + "\n";
    child += "E: INTERFACE=255/255/255\n";
    child += "A: bInterfaceNumber=00\\n\nA: bInterfaceClass=ff\\n\nA: bNumEndpoints=02\\n\n";
    testbed.Add(child);
}

EmulatedFt232h::~EmulatedFt232h() {
    // A test may have unplugged the chip already, and its sysfs entries must not be removed twice.
    if (!gone) Unplug();
    testbed.Detach(Devnode());
    g_object_unref(handler);
}

std::string EmulatedFt232h::SysfsPath() const {
    return "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(desc.port);
}

std::string EmulatedFt232h::InterfacePath() const {
    return SysfsPath() + "/1-" + std::to_string(desc.port) + ":1.0";
}

std::string EmulatedFt232h::Devnode() const {
    return "/dev/bus/usb/001/" + Number(desc.address);
}

std::vector<ControlRequest> EmulatedFt232h::VendorRequests() const {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

EmulatedFt232h::KernelRequests EmulatedFt232h::KernelRequestsMade() const {
    std::lock_guard<std::mutex> lock(mutex);
    return kernelRequests;
}

bool EmulatedFt232h::KernelDriverBound() const {
    std::lock_guard<std::mutex> lock(mutex);
    return driverBound;
}

bool EmulatedFt232h::InterfaceClaimed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return claimed;
}

// Sizes come in the order of submission, which is also the order in which the reads are filled.
std::vector<int> EmulatedFt232h::InUrbsInFlight() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int> sizes;
    for (const auto& urb : inFlightIn) sizes.push_back(urb->Fields().buffer_length);
    return sizes;
}

// The bytes move out, so the next call returns what was written since this one.
std::vector<uint8_t> EmulatedFt232h::TakeWritten() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(written);
}

std::vector<int> EmulatedFt232h::TakeOutUrbSizes() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(outUrbSizes);
}

void EmulatedFt232h::Send(const std::vector<uint8_t>& payload) {
    // Every packet starts with two status bytes, which take room from the payload. With 512-byte
    // packets, 1000 bytes go out as 510 and 490; the second is short and so ends its transfer.
    const std::size_t perPacket = PacketSize() - sizeof kStatus;
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t offset = 0; offset < payload.size(); offset += perPacket) {
        std::vector<uint8_t> packet(kStatus, kStatus + sizeof kStatus);
        const std::size_t n = std::min(perPacket, payload.size() - offset);
        packet.insert(packet.end(), payload.begin() + offset, payload.begin() + offset + n);
        packets.push_back(std::move(packet));
    }
}

void EmulatedFt232h::SendStatusOnly(int count) {
    std::lock_guard<std::mutex> lock(mutex);
    // A packet without payload needs nothing in the FIFO, so EndedIn can deliver it at once, and
    // it ends the transfer as a short packet.
    for (int i = 0; i < count; ++i) packets.emplace_back(kStatus, kStatus + sizeof kStatus);
}

std::size_t EmulatedFt232h::PendingPackets() const {
    std::lock_guard<std::mutex> lock(mutex);
    return packets.size();
}

uint64_t EmulatedFt232h::PayloadDelivered() const {
    std::lock_guard<std::mutex> lock(mutex);
    return delivered;
}

uint64_t EmulatedFt232h::StatusPacketsSent() const {
    std::lock_guard<std::mutex> lock(mutex);
    return statusPackets;
}

void EmulatedFt232h::SetClaimedElsewhere(bool claimed) {
    std::lock_guard<std::mutex> lock(mutex);
    claimedElsewhere = claimed;
}

// While a driver is bound, claiming the interface gives EBUSY. The host has to detach it first,
// which fails with EPERM unless `allowed` is set.
void EmulatedFt232h::SetKernelDriver(bool bound, bool allowed) {
    std::lock_guard<std::mutex> lock(mutex);
    driverBound = bound;
    detachAllowed = allowed;
}

// No value means no limit. The room counts for writes submitted from now on: one that is already
// held stays so until it is discarded or the chip is unplugged.
void EmulatedFt232h::SetWriteRoom(std::optional<std::size_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    writeRoom = bytes;
}

// The next `count` reads end with `status`. With `carried` 0 they fail even when no packet is
// queued; otherwise each first takes that many packets and loses the one after them.
void EmulatedFt232h::FailInUrbs(int status, int count, int carried) {
    std::lock_guard<std::mutex> lock(mutex);
    failStatus = status;
    failuresLeft = count;
    failCarried = carried;
}

int EmulatedFt232h::InUrbsFailed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return failed;
}

// Lasts until the host clears the halt on the bulk-in endpoint; until then reads end with EPIPE,
// those in flight as well as new ones.
void EmulatedFt232h::HaltIn() {
    std::lock_guard<std::mutex> lock(mutex);
    inHalted = true;
}

void EmulatedFt232h::RefuseInSubmissions(int count) {
    std::lock_guard<std::mutex> lock(mutex);
    refusalsLeft = count;
}

void EmulatedFt232h::Unplug(std::chrono::milliseconds protocolErrorsFor) {
    if (protocolErrorsFor.count() > 0) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // From here to the end of the sleep, the node still exists but transfers fail with
            // EPROTO. The lock is let go before the sleep, or the host's ioctls would block
            // instead of seeing those errors.
            offTheWire = true;
        }
        // The hub's notice of the unplug, which the host waits for as the kernel does.
        std::this_thread::sleep_for(protocolErrorsFor);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        gone = true;
    }
    // The interface lies below the device in sysfs, so it goes first.
    testbed.Remove(InterfacePath());
    testbed.Remove(SysfsPath());
}

gboolean EmulatedFt232h::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<EmulatedFt232h*>(self)->Handle(client);
}

// Holds the mutex for the whole ioctl, so the functions called from here must not lock it again.
// Each request handled here has to be completed exactly once, whatever its outcome, since the
// host's ioctl waits for that; true tells umockdev that it was handled.
bool EmulatedFt232h::Handle(UMockdevIoctlClient* client) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::lock_guard<std::mutex> lock(mutex);
    switch (request) {
        case USBDEVFS_SUBMITURB: Submit(client, arg); return true;
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: Reap(client, arg); return true;
        case USBDEVFS_DISCARDURB: Discard(client, arg); return true;
        case USBDEVFS_GET_CAPABILITIES:
            Resolve<uint32_t>(arg) = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                     USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                     USBDEVFS_CAP_REAP_AFTER_DISCONNECT |
                                     // as on an xHCI controller, which takes a transfer whole
                                     USBDEVFS_CAP_BULK_SCATTER_GATHER;
            Complete(client);
            return true;
        case USBDEVFS_CLAIMINTERFACE: {
            // A missing device outranks a busy interface. EBUSY stands both for another program's
            // claim and for a bound kernel driver.
            const int error = gone ? ENODEV : claimedElsewhere || driverBound ? EBUSY : 0;
            if (error == 0) claimed = true;
            Complete(client, error);
            return true;
        }
        case USBDEVFS_RELEASEINTERFACE:
            if (!gone) claimed = false;
            Complete(client, gone ? ENODEV : 0);
            return true;
        case USBDEVFS_CLEAR_HALT:
            // Clearing the halt of another endpoint succeeds without changing or counting
            // anything, since bulk-in alone can be halted here.
            if (!gone && Resolve<unsigned>(arg) == kInEndpoint) {
                inHalted = false;
                ++kernelRequests.haltsCleared;
            }
            Complete(client, gone ? ENODEV : 0);
            return true;
        case USBDEVFS_RESET:
            if (!gone) {
                ++kernelRequests.portResets;
                // A port reset drops the queued packets, but the claim and the URBs in flight
                // stay.
                PurgeFifo();
            }
            Complete(client, gone ? ENODEV : 0);
            return true;
        case USBDEVFS_GETDRIVER:
            if (driverBound) std::strcpy(Resolve<usbdevfs_getdriver>(arg).driver, "ftdi_sio");
            Complete(client, gone ? ENODEV : driverBound ? 0 : ENODATA);
            return true;
        case USBDEVFS_IOCTL: Detach(client, arg); return true;
        // Accepted without any effect, as long as the device is there.
        case USBDEVFS_RESETEP:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION: Complete(client, gone ? ENODEV : 0); return true;
        default: return false;  // umockdev answers ENOTTY
    }
}

void EmulatedFt232h::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    auto urb =
        std::make_unique<Urb>(umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr));
    usbdevfs_urb& fields = urb->Fields();
    // The pointer inside the copied URB now leads to a local copy of the buffer. The URB's data
    // keeps that copy, so the extra reference can go at once; an empty buffer has nothing to copy.
    if (fields.buffer_length > 0) {
        g_object_unref(umockdev_ioctl_data_resolve(urb->data, offsetof(usbdevfs_urb, buffer),
                                                   fields.buffer_length, nullptr));
    }
    if (gone) return Complete(client, ENODEV);
    fields.status = 0;
    fields.actual_length = 0;
    if (fields.type == USBDEVFS_URB_TYPE_CONTROL) {
        AnswerControl(*urb);
        done.push_back(std::move(urb));
    } else if (fields.endpoint == kInEndpoint) {
        // The submission itself fails here, so this URB never comes back through a reap.
        if (refusalsLeft > 0) {
            --refusalsLeft;
            return Complete(client, ENOMEM);
        }
        // A halted endpoint still accepts the URB; the error shows when it is reaped.
        if (inHalted) {
            fields.status = -EPIPE;
            done.push_back(std::move(urb));
        } else {
            inFlightIn.push_back(std::move(urb));
        }
    } else {
        const std::size_t length = static_cast<std::size_t>(fields.buffer_length);
        // Noted before the room is checked, so that a test can see that a write has been submitted
        // even when it is held.
        outUrbSizes.push_back(fields.buffer_length);
        // A write is taken whole or not at all: with room for 500 bytes, one of 1000 is held and
        // the 500 remain. An empty write passes even with no room.
        if (writeRoom && *writeRoom < length) {
            heldOut.push_back(std::move(urb));
        } else {
            if (writeRoom) *writeRoom -= length;
            written.insert(written.end(), urb->Buffer(), urb->Buffer() + length);
            fields.actual_length = fields.buffer_length;
            done.push_back(std::move(urb));
        }
    }
    // Success means that the URB was accepted; how the transfer went is told by its status at the
    // reap.
    Complete(client);
}

void EmulatedFt232h::AnswerControl(Urb& urb) {
    usbdevfs_urb& fields = urb.Fields();
    const uint8_t* setup = urb.Buffer();
    const uint8_t type = setup[0];
    // The setup packet has its 16-bit fields low byte first, whatever the byte order of the host.
    const uint16_t value = setup[2] | setup[3] << 8;
    const uint16_t index = setup[4] | setup[5] << 8;
    const std::size_t length = setup[6] | setup[7] << 8;
    std::vector<uint8_t> answer;
    if (offTheWire) {
        fields.status = -EPROTO;
    } else if ((type & kTypeMask) == kVendorType && setup[1] == kReadEeprom) {
        // Not recorded: a read leaves the chip's settings alone.
        const std::vector<uint8_t> image = EepromImage(desc);
        // The index counts 16-bit words and wraps at the end of the image: 127 reads bytes 254 and
        // 255, and 128 starts again at 0. The offset is always even, so the second byte stays
        // inside.
        const std::size_t at = 2 * static_cast<std::size_t>(index) % image.size();
        answer = {image[at], image[at + 1]};
    } else if ((type & kTypeMask) == kVendorType) {
        requests.push_back({type, setup[1], value, index});
        // A vendor read gets zeros of the length it asked for, so the host sees a complete answer.
        if (type & kDirectionIn) answer.assign(length, 0);
        if (setup[1] == kSetLatencyTimer) latency = std::chrono::milliseconds(value & 0xFF);
        // Values 0 and 1 both drop the queued packets; a higher one is recorded but leaves them,
        // since it does not concern the data for the host.
        if (setup[1] == kResetRequest && value <= kPurgeRx) PurgeFifo();
    } else if (type == kDirectionIn && setup[1] == kGetStatus) {
        answer = {0, 0};  // bus powered, no remote wake-up
    } else if (type == kDirectionIn && setup[1] == kGetDescriptor) {
        const unsigned which = value & 0xFF;
        // Indexes 0 and 1 are answered without this table, and those above 3 are turned away
        // before it is read.
        const std::string* strings[] = {nullptr, nullptr, &desc.description, &desc.serial};
        switch (value >> 8) {
            case kDeviceDescriptor: answer = DeviceDescriptor(desc); break;
            case kConfigDescriptor: answer = ConfigDescriptor(PacketSize()); break;
            case kStringDescriptor:
                // Leaves the answer empty, which becomes a stall below.
                if (!desc.stringsOverUsb || which > 3) break;
                // String 0 lists the languages, here 0x0409 for US English, low byte first.
                answer = which == 0   ? std::vector<uint8_t>{4, kStringDescriptor, 0x09, 0x04}
                         : which == 1 ? StringDescriptor("FTDI")
                                      : StringDescriptor(*strings[which]);
                break;
        }
        if (answer.empty()) fields.status = -EPIPE;  // the chip stalls what it does not know
    } else {
        fields.status = -EPIPE;
    }
    // The host may ask for less than there is, such as the first 9 of the configuration's 32
    // bytes, and its buffer holds no more than it asked for.
    const std::size_t n = std::min(answer.size(), length);
    // A control URB's buffer starts with the setup packet, and the data follows it; the actual
    // length counts the data alone.
    std::copy_n(answer.begin(), n, urb.Buffer() + kSetupBytes);
    fields.actual_length = static_cast<int>(n);
}

void EmulatedFt232h::Put(Urb& urb, const std::vector<uint8_t>& packet) {
    usbdevfs_urb& fields = urb.Fields();
    std::memcpy(urb.Buffer() + fields.actual_length, packet.data(), packet.size());
    fields.actual_length += static_cast<int>(packet.size());
    // Any packet, data or status, restarts the latency timer.
    lastSent = Clock::now();
}

// Brings the oldest read up to date and returns it once it has ended, or null while it goes on.
// There must be a read in flight. Each call takes up the time since the last one, and what a read
// has gathered stays in its URB between calls.
std::unique_ptr<EmulatedFt232h::Urb> EmulatedFt232h::EndedIn() {
    Urb& urb = *inFlightIn.front();
    usbdevfs_urb& fields = urb.Fields();
    bool ended = false;
    const auto fail = [&](int status) {
        fields.status = status;
        // An injected stall halts the endpoint too, so later reads fail until the host clears it.
        if (status == -EPIPE) inHalted = true;
        ended = true;
    };
    if (offTheWire) {
        fail(-EPROTO);
    } else if (inHalted) {
        fail(-EPIPE);
    } else if (failuresLeft > 0 && failCarried == 0) {
        --failuresLeft;
        ++failed;
        fail(failStatus);
    }
    const Clock::time_point now = Clock::now();
    const std::chrono::duration<double> since = now - lastFilled;
    lastFilled = now;
    // The detector fills the FIFO at its pace while it has bytes, and is held off when it is full.
    fifoFill = packets.empty()
                   ? 0
                   : std::min<double>(kFifoBytes, fifoFill + since.count() * kFifoBytesPerSecond);
    while (!ended && !packets.empty()) {
        const std::vector<uint8_t>& packet = packets.front();
        const std::size_t payload = packet.size() - sizeof kStatus;
        // The payload has to be in the FIFO first: if a packet carries 510 bytes and 300 have come
        // in, it waits for a later reap.
        if (fifoFill < static_cast<double>(payload)) break;
        // With failCarried 2, two packets go into the transfer and the third is taken off the
        // queue but not delivered.
        if (failuresLeft > 0 && frontPackets == failCarried) {
            packets.pop_front();  // damaged: lost with the transfer's end
            fifoFill -= static_cast<double>(payload);
            --failuresLeft;
            ++failed;
            fail(failStatus);
            break;
        }
        // A packet is not split between transfers. A 1000-byte buffer takes one full 512-byte
        // packet and ends there, as a second would need 1024; that one stays queued for the next
        // read.
        if (fields.actual_length + packet.size() > static_cast<std::size_t>(fields.buffer_length)) {
            ended = true;  // full
            break;
        }
        // A packet that fills the buffer exactly, or is shorter than the packet size, ends the
        // transfer, as on a real bulk endpoint.
        Put(urb, packet);
        ++frontPackets;
        fifoFill -= static_cast<double>(payload);
        delivered += payload;
        // A failing transfer goes on to its damaged packet.
        ended = static_cast<int>(fields.actual_length) == fields.buffer_length ||
                (packet.size() < PacketSize() && failuresLeft == 0);
        // Comes last, because `packet` refers to the front of the queue.
        packets.pop_front();
    }
    // A read that is due to fail gets no idle status, which would end it with success before its
    // failure came.
    if (!ended && failuresLeft == 0 && desc.idleStatus && now - lastSent >= latency) {
        // The latency timer: the chip sends what it has, or its status alone, as a short packet.
        Put(urb, std::vector<uint8_t>(kStatus, kStatus + sizeof kStatus));
        ++statusPackets;
        ended = true;
    }
    if (!ended) return nullptr;
    std::unique_ptr<Urb> taken = std::move(inFlightIn.front());
    inFlightIn.pop_front();
    // The count belongs to the front transfer, so the next one starts from zero.
    frontPackets = 0;
    return taken;
}

// The caller holds the mutex. Bytes already placed in a read in flight are kept.
void EmulatedFt232h::PurgeFifo() {
    packets.clear();
    fifoFill = 0;
}

void EmulatedFt232h::Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    std::unique_ptr<Urb> urb;
    // Finished URBs come first, even after an unplug, so that their results still reach the host
    // before the failed ones and ENODEV.
    if (!done.empty()) {
        urb = std::move(done.front());
        done.pop_front();
    } else if (gone) {
        // Unplugged: what was in flight comes back failed, then the node only says "no device".
        std::deque<std::unique_ptr<Urb>>& from = inFlightIn.empty() ? heldOut : inFlightIn;
        if (from.empty()) return Complete(client, ENODEV);
        urb = std::move(from.front());
        from.pop_front();
        urb->Fields().status = -ENODEV;
    } else if (inFlightIn.empty() || !(urb = EndedIn())) {
        // Nothing has ended yet; the host has to ask again, and that next reap moves the read
        // along.
        return Complete(client, EAGAIN);
    }
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
    // The host gets the address of its own URB, by which it recognises the transfer, not that of
    // the local copy.
    umockdev_ioctl_data_set_ptr(slot, 0, urb->data);
    g_object_unref(slot);
    Complete(client);
}

void EmulatedFt232h::Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    // The argument is the address of the host's URB itself, so it is compared with the address
    // each copy came from and not followed.
    const gulong address = *reinterpret_cast<const gulong*>(arg->data);
    for (std::deque<std::unique_ptr<Urb>>* from : {&inFlightIn, &heldOut}) {
        const auto found = std::find_if(from->begin(), from->end(), [&](const auto& urb) {
            return urb->data->client_addr == address;
        });
        if (found == from->end()) continue;
        (*found)->Fields().status = -ENOENT;
        // A discarded URB still has to be reaped, with ENOENT as its status and any bytes it had
        // gathered. One that has already finished is in neither queue, and its discard gives
        // EINVAL.
        done.push_back(std::move(*found));
        from->erase(found);
        return Complete(client);
    }
    Complete(client, EINVAL);
}

void EmulatedFt232h::Detach(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    // USBDEVFS_IOCTL wraps a request meant for the interface's driver, and the inner code says
    // which.
    const int code = Resolve<usbdevfs_ioctl>(arg).ioctl_code;
    if (gone) return Complete(client, ENODEV);
    // A reconnect is acknowledged without binding the driver again; SetKernelDriver does that.
    if (code != USBDEVFS_DISCONNECT) return Complete(client, code == USBDEVFS_CONNECT ? 0 : ENOTTY);
    if (!driverBound) return Complete(client, ENODATA);
    if (!detachAllowed) return Complete(client, EPERM);
    // From now on the interface can be claimed, unless it is claimed elsewhere.
    driverBound = false;
    ++kernelRequests.detaches;
    Complete(client);
}

}  // namespace emulated
