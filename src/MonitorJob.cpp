// The link monitor: notices a detector that fell silent and is gone, closes it, and reopens it
// when it returns, telling the packet handler each time.

#include <boost/thread/lock_guard.hpp>
#include <cstring>

#include "ConnUSBfifo.h"
#include "TextHelpers.h"
#include "os/Clock.h"

namespace {

constexpr uint32_t kRoundMs = 100;
constexpr int32_t kRoundsPerCheck = 10;
constexpr uint32_t kSilenceMs = 500;
constexpr uint32_t kSettleMs = 10;

}  // namespace

void CConnUSBfifo::MonitorJob()
{
    // A round is a wait that only a stop request cuts short (Stop raises its flag before the signal,
    // and the event's lock orders the two). A signal found without the flag was left by a stop that
    // came while the thread was outside the wait: the first wait after a start consumes it.
    while (monitorStopEvent.Wait(kRoundMs))
        if (monitorWorker.StopRequested()) return;
    if (++monitorTicks < kRoundsPerCheck) return;
    monitorTicks = 0;
    boost::lock_guard<boost::recursive_mutex> guard(stateLock);
    switch (connState.load()) {
    case CONN_STATE_CONNECTED:
        CheckLink();
        break;
    case CONN_STATE_LOST:
        Reconnect();
        break;
    default:
        break;
    }
}

// A detector that keeps sending is never probed. Unsigned arithmetic keeps the silence right
// across the tick counter's wrap.
void CConnUSBfifo::CheckLink()
{
    if (os::TickCount() - lastRxTick.load() <= kSilenceMs) return;
    FT_DEVICE type = FT_DEVICE_UNKNOWN;
    DWORD id = 0;
    char serial[16] = {};
    char description[64] = {};
    const FT_STATUS status = FT_GetDeviceInfo(deviceHandle.Get(), &type, &id, serial, description, nullptr);
    if (status == FT_OK && std::strncmp(serial, serialNumber, sizeof serial) == 0) return;

    if (CLog* log = GetLog()) {
        log->warn(L"FT_GetDeviceInfo, status = %d, sn = %s", status, AnsiFieldToWide(serial, sizeof serial).c_str());
        log->always(L"Device disconnected!");
    }
    connState.store(CONN_STATE_LOST);  // before the handler hears of it
    if (packetHandler != nullptr) handlerCalls.OnConnectionStateChanged(Uninterruptible(), *packetHandler, CONN_STATE_LOST);
    recvWorker.Stop();
    CloseDevice();
}

void CConnUSBfifo::Reconnect()
{
    if (OpenDevice() != CONN_OK) return;  // tried again at the next check
    DiscardUnread();                      // the receive worker is stopped; the dispatcher drops the bytes
    recvWorker.Start();
    os::SleepMs(kSettleMs);
    if (CLog* log = GetLog()) log->always(L"Device connected!");
    connState.store(CONN_STATE_CONNECTED);
    if (packetHandler != nullptr) handlerCalls.OnConnectionStateChanged(Uninterruptible(), *packetHandler, CONN_STATE_CONNECTED);
}
