// The receive worker: moves what the driver holds into the receive ring.

#include <algorithm>
#include <boost/thread/thread.hpp>

#include "ConnUSBfifo.h"
#include "os/Clock.h"

namespace {

constexpr DWORD kReadBlock = 65536;
// The driver signals every arrival, so a timed-out wait only catches bytes that came without a
// signal; they wait no longer than this, however long the link has been quiet.
constexpr uint32_t kWaitMs = 10;

}  // namespace

void CConnUSBfifo::RecvJob()
{
    const bool signalled = rxEvent.Wait(kWaitMs);
    const FT_HANDLE handle = deviceHandle.Get();
    DWORD waiting = 0;
    // A failing device costs one quiet pass every 10 ms; noticing its loss is the link monitor's.
    if (FT_GetQueueStatus(handle, &waiting) != FT_OK) return;
    if (!signalled) {
        // Bytes that came without a signal, or that an earlier pass left behind.
        if (waiting == 0) return;
        if (CLog* log = GetLog())
            log->debug(L"Rx event Tmt, GetQueueStatus returns, status = %d, dwBytesToRx = %d", 0, waiting);
    }
    if (waiting > kReadBlock)
        if (CLog* log = GetLog())
            log->always(L"Need to read %d bytes, but buffer is only %d bytes", waiting, kReadBlock);
    // The pass reads on, block by block, while the driver holds bytes: with one read per event, a
    // backlog left by a stall of the host would stay in the driver for as long as the detector
    // streams. It ends where waiting for the next event is right: the driver is empty or fell short
    // of its count, the ring is full (the dispatcher is behind; the next pass waits for room), or a
    // stop is asked for.
    while (waiting > 0 && ReadBlock(handle, std::min(waiting, kReadBlock))) {
        if (recvWorker.StopRequested() || recvBuffer.FreeSize() == 0) return;
        if (FT_GetQueueStatus(handle, &waiting) != FT_OK) return;
    }
}

bool CConnUSBfifo::ReadBlock(FT_HANDLE handle, DWORD toRead)
{
    uint8_t block[kReadBlock];
    DWORD received = 0;
    const FT_STATUS status = FT_Read(handle, block, toRead, &received);
    if (status != FT_OK) {
        if (CLog* log = GetLog()) log->always(L"FT_Read returns !OK, status = %d", status);
        return false;
    }
    if (received > 0) {
        DumpTraffic(block, static_cast<int>(received), "fpd>:");
        lastRxTick.store(os::TickCount());
        while (received > recvBuffer.FreeSize()) {
            if (CLog* log = GetLog())
                log->debug(L"Dispatch buf is too small? please check OnPacketReceived() or increase dispatch buf size!");
            // A stop request ends the wait even if room never comes; the block is then dropped
            // whole, and the ring is untouched.
            boost::this_thread::interruption_point();
            os::SleepMs(5);
        }
        recvBuffer.Write(block, received);
        WakeDispatcher();
    } else {
        if (CLog* log = GetLog()) log->always(L"FT_Read returns OK, but dwBytesReceived = %d", 0);
    }
    if (received != toRead)
        if (CLog* log = GetLog())
            log->always(L"FT_Read returns OK, but dwBytesReceived = %d dwNumToRead = %d", received, toRead);
    return received == toRead;
}
