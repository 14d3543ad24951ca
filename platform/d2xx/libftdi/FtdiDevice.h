#pragma once
// One device opened through libftdi, behind one D2XX handle: its libftdi context, its receive queue
// and reader thread, and the handle's settings. Thread-safe: the module's workers call it at once.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "../D2xx.h"
#include "ChipEeprom.h"
#include "Enumeration.h"
#include "OutTransfers.h"
#include "RxQueue.h"
#include "StreamReader.h"
#include "UsbObjects.h"

namespace d2xx::libftdi {

class FtdiDevice {
public:
    // Opens `listed`, found through `ftdi`, starts its stream and reads an FT232H's EEPROM, saying
    // when it does not configure the 245 FIFO. On failure says why and returns
    // FT_DEVICE_NOT_OPENED.
    static FT_STATUS Open(FtdiContext ftdi, ListedDevice listed,
                          std::shared_ptr<FtdiDevice>& opened);
    ~FtdiDevice();
    FtdiDevice(const FtdiDevice&) = delete;
    FtdiDevice& operator=(const FtdiDevice&) = delete;

    UsbAddress Address() const { return listed.address; }
    // The device-list record as it was when the device was opened, without handle and flag.
    const FT_DEVICE_LIST_INFO_NODE& Record() const { return listed.record; }
    // Neither unplugged nor closed.
    bool IsLive() const { return !queue.IsShut(); }

    // The D2XX calls on the handle; the arguments are checked for null by the caller. Every one
    // fails with FT_IO_ERROR once the device is not live.
    FT_STATUS Reset();
    FT_STATUS SetBitMode(UCHAR mask, UCHAR mode);
    FT_STATUS SetLatencyTimer(UCHAR ms);
    FT_STATUS SetUsbParameters(ULONG inSize, ULONG outSize);
    FT_STATUS SetFlowControl(USHORT mode, UCHAR xon, UCHAR xoff);
    FT_STATUS SetEventNotification(DWORD mask, void* event);
    FT_STATUS SetTimeouts(ULONG readMs, ULONG writeMs);
    FT_STATUS QueueStatus(DWORD* rxBytes) const;
    FT_STATUS Read(uint8_t* buffer, DWORD toRead, DWORD* got);
    FT_STATUS Write(const uint8_t* data, DWORD toWrite, DWORD* put);
    FT_STATUS Info(FT_DEVICE* type, DWORD* id, char* serial, char* description) const;
    FT_STATUS EepromRead(void* data, DWORD size, char* manufacturer, char* manufacturerId,
                         char* description, char* serial) const;

    // A D2XX call on the handle runs between Enter and Leave. Enter is false once the handle is
    // being closed: the call is refused, and Leave is not called.
    bool Enter();
    void Leave();
    // FT_Close: ends the calls in progress (a waiting read, a held-off write: they fail), waits
    // until they have left, and closes the device, releasing its interface.
    void Close();

    // The driver's receive queue holds this much before the reader holds transfers back.
    static constexpr std::size_t kQueueBytes = 4 << 20;

private:
    FtdiDevice(FtdiContext ftdi, ListedDevice listed, std::string label);
    // Runs one libftdi call on the context; its status 0 is FT_OK.
    template <class Call>
    FT_STATUS Control(Call&& call);
    // Stops the reader and closes the libftdi device, once.
    void Release();

    // Declared first, destroyed last: the rest uses its libusb context.
    const FtdiContext ftdi;
    const ListedDevice listed;
    const std::string label;  // names the device in the lines said
    std::mutex control;       // one libftdi call on the context at a time
    std::mutex resetting;     // one reset's drain at a time
    RxQueue queue;
    StreamReader reader;
    std::atomic<uint32_t> readTimeoutMs{0};  // 0: no limit, as for a fresh D2XX handle
    std::atomic<uint32_t> writeTimeoutMs{0};
    std::atomic<unsigned> writeChunk;
    OutTransfers writes;
    std::mutex callsMutex;
    std::condition_variable callsLeft;
    int callsInside = 0;   // guarded by callsMutex, like `closing`
    bool closing = false;
    bool released = false;  // guarded by `control`
    ChipEeprom eeprom;  // read by Open before the device is published, unchanged after
};

}  // namespace d2xx::libftdi
