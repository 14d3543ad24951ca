#pragma once
// An FTDI chip on the emulated bus, played at the usbfs level: its descriptors and strings in
// sysfs, and the ioctls libusb issues on its node (control requests, bulk URBs, claiming the
// interface, the kernel driver) answered as the chip and the kernel would. The test plays the
// detector behind the chip's sync FIFO: its payload is cut into packets, each led by two status
// bytes, and handed to the bulk-in URBs the host keeps in flight. Thread-safe: umockdev answers the
// ioctls on its own thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "UsbTestbed.h"

namespace emulated {

// What the chip's EEPROM configures channel A as: the 245 FIFO the sync FIFO mode needs, a UART
// (the factory default of many boards), or nothing (blank: every word 0xFFFF).
enum class Eeprom { Fifo245, Uart, Blank };

struct ChipDesc {
    std::string serial = "FT4QKZ9A";
    std::string description = "Single RS232-HS";
    uint16_t vendorId = 0x0403;
    uint16_t productId = 0x6014;
    uint16_t bcdDevice = 0x0900;  // an FT232H
    unsigned port = 1;            // on bus 1, so its sysfs name is "1-<port>"
    unsigned address = 2;         // the device number: a replugged chip gets a new one
    bool highSpeed = true;        // 480 Mbit/s with 512-byte packets; else 12 Mbit/s with 64
    bool stringsOverUsb = true;   // answers string descriptor requests; else stalls them
    bool stringsInSysfs = true;   // the kernel's copies in sysfs "serial" and "product"
    bool idleStatus = true;       // status packets each latency period; else silence without data
    Eeprom eeprom = Eeprom::Fifo245;
};

// A vendor request from the host, as libftdi sends them for its settings.
struct ControlRequest {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    bool operator==(const ControlRequest& other) const {
        return requestType == other.requestType && request == other.request &&
               value == other.value && index == other.index;
    }
};

class EmulatedFt232h {
public:
    EmulatedFt232h(UsbTestbed& testbed, ChipDesc desc);
    // Unplugs the chip if it still is plugged in.
    ~EmulatedFt232h();
    EmulatedFt232h(const EmulatedFt232h&) = delete;
    EmulatedFt232h& operator=(const EmulatedFt232h&) = delete;

    const ChipDesc& Desc() const { return desc; }
    unsigned PacketSize() const { return desc.highSpeed ? 512 : 64; }
    // The chip's receive buffer between the detector and USB.
    static constexpr std::size_t kFifoBytes = 1024;
    static constexpr double kFifoBytesPerSecond = 40e6;

    // What the host did.
    std::vector<ControlRequest> VendorRequests() const;
    // What the host asked of the kernel besides URBs: detaching its driver, resetting the port.
    struct KernelRequests {
        int detaches = 0;
        int portResets = 0;
        int haltsCleared = 0;  // on the bulk-in endpoint
    };
    KernelRequests KernelRequestsMade() const;
    bool KernelDriverBound() const;
    bool InterfaceClaimed() const;  // by this process, until it releases it
    std::vector<int> InUrbsInFlight() const;  // the sizes of the bulk-in URBs waiting
    std::vector<uint8_t> TakeWritten();       // what bulk-out URBs brought, in order
    std::vector<int> TakeOutUrbSizes();       // their sizes

    // The detector's side.
    void Send(const std::vector<uint8_t>& payload);  // full packets, then a short one
    void SendStatusOnly(int packets);                // what the chip sends when idle
    std::size_t PendingPackets() const;
    uint64_t PayloadDelivered() const;  // the payload bytes bulk-in URBs took so far
    uint64_t StatusPacketsSent() const;  // by the latency timer, with no data

    // How the chip and the kernel receive an open.
    void SetClaimedElsewhere(bool claimed);
    void SetKernelDriver(bool bound, bool detachAllowed);
    // Bulk-out URBs beyond this many bytes stay in flight until the host discards them, as when
    // the detector holds the FIFO off. nullopt: take everything (the default).
    void SetWriteRoom(std::optional<std::size_t> bytes);
    // The next `count` bulk-in URBs end with `status` (-EPROTO: a bus error after the controller's
    // retries; -EPIPE: a stall, which halts the endpoint until the host clears it). Each first takes
    // `carried` packets as usual, then loses the next one: the packets before the damaged one
    // arrive.
    void FailInUrbs(int status, int count, int carried = 0);
    int InUrbsFailed() const;  // so far
    // The bulk-in endpoint is halted, as a stall left it: every URB ends with -EPIPE at once until
    // the host clears the halt.
    void HaltIn();
    // The next `count` bulk-in submissions are refused with ENOMEM, as usbfs refuses them when
    // its memory limit (usbfs_memory_mb) is reached.
    void RefuseInSubmissions(int count);

    // URBs in flight end with "no device", later ones fail, and the chip leaves sysfs and /dev.
    // With `protocolErrorsFor`, the chip is gone from the wire first: for that long every URB
    // ends with -EPROTO, as xHCI reports them before the hub tells of the unplug.
    void Unplug(std::chrono::milliseconds protocolErrorsFor = {});

private:
    struct Urb;
    static gboolean OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    bool Handle(UMockdevIoctlClient* client);
    void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void AnswerControl(Urb& urb);
    void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    // The front bulk-in URB once the chip ends it (full, short packet, failed); else null.
    std::unique_ptr<Urb> EndedIn();
    void Put(Urb& urb, const std::vector<uint8_t>& packet);
    // A chip reset or purge: what the detector put in the FIFO and the packets behind it go.
    void PurgeFifo();
    void Detach(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    std::string SysfsPath() const;
    std::string InterfacePath() const;
    std::string Devnode() const;

    UsbTestbed& testbed;
    const ChipDesc desc;
    UMockdevIoctlBase* handler;

    mutable std::mutex mutex;  // guards what follows
    std::deque<std::unique_ptr<Urb>> inFlightIn;
    std::deque<std::unique_ptr<Urb>> heldOut;
    std::deque<std::unique_ptr<Urb>> done;  // answered, waiting to be reaped
    std::deque<std::vector<uint8_t>> packets;
    std::vector<uint8_t> written;
    std::vector<int> outUrbSizes;
    std::vector<ControlRequest> requests;
    uint64_t delivered = 0;
    uint64_t statusPackets = 0;
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastSent;    // a packet went to the host
    Clock::time_point lastFilled;  // the FIFO's fill was last worked out
    double fifoFill = 0;           // detector bytes the FIFO could hand out now
    std::chrono::milliseconds latency{16};  // the chip's default
    int failStatus = 0;
    int failuresLeft = 0;
    int failCarried = 0;
    int failed = 0;
    int frontPackets = 0;  // put into the front bulk-in URB
    bool inHalted = false;
    int refusalsLeft = 0;
    bool offTheWire = false;  // unplugging: every URB fails with -EPROTO
    KernelRequests kernelRequests;
    bool claimed = false;
    bool claimedElsewhere = false;
    bool driverBound = false;
    bool detachAllowed = true;
    std::optional<std::size_t> writeRoom;
    bool gone = false;
};

}  // namespace emulated
