#pragma once
// One connection to one detector behind an FT232H in synchronous 245 FIFO mode. It owns the
// device handle, the receive ring, the three workers, the locks, the receive event and its handle
// of the named mutex that all connections of the user's processes share.
//
// Threads: the caller's (every interface operation; sends write to the device directly), the
// receive worker (device to ring, the ring's only producer), the dispatch worker (ring to the
// packet handler, the ring's only consumer) and the link monitor (notices a lost device and reopens
// it). Lock order: stateLock, then the named mutex, then a worker's own lock; sendLock is taken
// alone or innermost. No lock is held while a worker is waited for.
//
// The packet handler's callbacks run on the dispatch worker and the link monitor. From there Close,
// Open and DestroyFpdConnectionObj are refused (each would wait for the very thread it runs on);
// every other operation works.

#include <atomic>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>
#include <cstddef>
#include <string>

#include "ConnStats.h"
#include "DeviceHandle.h"
#include "FpdConnection.h"
#include "HandlerCalls.h"
#include "RecvBuffer.h"
#include "SimpleThread.h"
#include "log/CLogAble.h"
#include "os/AutoResetEvent.h"
#include "os/NamedMutex.h"
#include "os/PageMemory.h"

class CConnUSBfifo final : public IFpdConnection, public CLogAble {
public:
    using RecvRing = CRecvBuffer<65536, 256>;

    CConnUSBfifo();
    ~CConnUSBfifo() override;

    // The object is built in pages of its own (see CreateFpdConnectionObj), so deleting it through
    // the interface must give them back the same way.
    static void operator delete(void* memory, std::size_t size) { os::FreePages(memory, size); }

    int Open(int paramCount, const FpdConnParam* params, IFpdPacketHandler* handler) override;
    bool IsConnected() override;
    void Close() override;
    bool Reserved4(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override;
    bool Reserved5() override;
    int GetState() override;
    bool Reserved7(uint32_t) override;
    void Reserved8() override;
    int SendEx(const uint8_t* data, int length, uint32_t unused) override;
    int Send(const uint8_t* data, int length) override;
    int Send2(const uint8_t* data, int length) override;
    void Clear() override;
    int SetLogLevel(int level) override;
    int EnumDevices(FpdDeviceEntry* entries, int32_t* count) override;

    // True, after a warn line, when `operation` was called on the dispatch worker or the link
    // monitor, where it must not run.
    bool RefusedInCallback(const wchar_t* operation);

    // Any thread, at any time.
    FpdConnStats Stats() const { return stats.Snapshot(); }

private:
    void RecvJob();
    // One FT_Read of toRead bytes (1 to 65,536) into the ring, waiting for room; true when the
    // driver gave all of them.
    bool ReadBlock(FT_HANDLE handle, DWORD toRead);
    void DispatchJob();
    // The dispatcher's steps, on its thread.
    void Deliver(const Uninterruptible&, IFpdPacketHandler& handler, const uint8_t* packet, uint32_t length);
    void NoPacketHere();
    void DropByte();
    void Consume(uint32_t n);
    void ApplyDiscard();
    void MonitorJob();
    void WakeDispatcher() { unreadEvent.Set(); }
    // A stop ends the receive worker's wait for the driver's event at once.
    void WakeReceiver() { rxEvent.Set(); }
    // A stop ends the link monitor's round at once.
    void WakeMonitor() { monitorStopEvent.Set(); }
    // Any thread: the dispatcher drops every byte written so far before its next offer.
    void DiscardUnread();

    bool ApplyParams(int paramCount, const FpdConnParam* params, int& logLevel);
    void SetUpLog(int logLevel);
    int OpenDevice();
    bool ConfigureDevice(FT_HANDLE handle);
    void LogDeviceList(DWORD numDevs);
    void CloseDevice();
    bool IsActive() const;
    void CheckLink();
    void Reconnect();
    int WriteToDevice(FT_HANDLE handle, const uint8_t* data, int length);
    void DumpTraffic(const uint8_t* data, int length, const char* prefix);

    CSimpleJobT<CConnUSBfifo> recvWorker;
    boost::mutex sendLock;   // one device write at a time; also held while the handle is swapped
    // Held by Close to change the state, by each link check and by Clear. Recursive, because the
    // handler may call Clear from the link monitor's notification, made under this lock.
    boost::recursive_mutex stateLock;
    // Under stateLock: set while Close runs, so that a Clear meanwhile restarts no worker.
    bool closing = false;
    // Under stateLock: set while Open runs (its Close included), which stops every worker before it
    // touches the ring or the handler and starts them itself.
    bool opening = false;
    boost::condition_variable_any openingEnded;  // `opening` went back to false
    std::atomic<int32_t> connState{CONN_STATE_CLOSED};
    RecvRing recvBuffer;
    std::atomic<uint32_t> lastRxTick;  // zero from the zeroed pages until Open
    CSimpleJobT<CConnUSBfifo> dispatchWorker;
    os::AutoResetEvent rxEvent;  // signalled by the D2XX layer when bytes arrive
    // Wakes the dispatcher: signalled after each ring write, a discard request and a stop request.
    os::AutoResetEvent unreadEvent;
    CSimpleJobT<CConnUSBfifo> monitorWorker;
    os::AutoResetEvent monitorStopEvent;  // signalled by a stop request only
    std::wstring logDir;
    IFpdPacketHandler* packetHandler = nullptr;  // borrowed; set by Open while no worker runs
    CConnStats stats;
    CHandlerCalls handlerCalls{*this, stats.handlerExceptions};  // every call of packetHandler's
    // The dispatcher's, within a pass: where the handler reported a complete packet of length 0,
    // until anything is consumed.
    const uint8_t* zeroLengthAt = nullptr;
    int32_t monitorTicks = 0;                    // the link monitor's, once it runs
    DeviceHandle deviceHandle;                   // swapped under sendLock
    char serialNumber[16] = {};
    int32_t dumpSwitch = 0;
    os::NamedMutex openMutex{"Conn_USB_Fifo"};
};
