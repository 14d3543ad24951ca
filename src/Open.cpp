// Opening and closing the connection, and the device open sequence that the link monitor reruns.

#include <algorithm>
#include <boost/thread/lock_guard.hpp>
#include <cstring>
#include <memory>
#include <new>

#include "ConnUSBfifo.h"
#include "NamedMutexGuard.h"
#include "TextHelpers.h"
#include "Version.h"
#include "os/Clock.h"

namespace {

constexpr const wchar_t* kLogFileName = L"ConnUSBfifo.log";
// The serial number field holds 16 bytes; a serial of 15 characters or more is refused whole.
constexpr std::size_t kMaxSerialLength = 14;

std::size_t TextLength(const FpdConnParam& param)
{
    return std::find(param.szText, param.szText + sizeof param.szText, '\0') - param.szText;
}

}  // namespace

int CConnUSBfifo::Open(int paramCount, const FpdConnParam* params, IFpdPacketHandler* handler)
{
    if (RefusedInCallback(L"Open()")) return CONN_ERR_OPEN;
    // However Open ends: until then a Clear from another thread waits, so that no worker it starts
    // runs while the handler is set and the ring reset.
    struct OpeningMark {
        explicit OpeningMark(CConnUSBfifo& connection) : connection(connection) { Mark(true); }
        ~OpeningMark()
        {
            Mark(false);
            connection.openingEnded.notify_all();
        }
        void Mark(bool value)
        {
            boost::lock_guard<boost::recursive_mutex> guard(connection.stateLock);
            connection.opening = value;
        }
        CConnUSBfifo& connection;
    } openingMark(*this);
    // Reopening an open connection first ends it, so that no handle leaks and no worker runs twice.
    if (IsActive()) Close();

    logDir.clear();
    std::memset(serialNumber, 0, sizeof serialNumber);
    monitorTicks = 0;
    dumpSwitch = 0;
    packetHandler = handler;

    int logLevel = 0;
    if (!ApplyParams(paramCount, params, logLevel)) {
        // Without the list there is no log directory either: only an existing log hears of it.
        if (CLog* log = GetLog()) log->warn(L"Open: %d parameters but no parameter list", paramCount);
        Close();
        return CONN_ERR_PARAM;
    }
    SetUpLog(logLevel);
    const bool eventsValid = rxEvent.IsValid() && unreadEvent.IsValid() && monitorStopEvent.IsValid();
    if (!eventsValid || !openMutex.IsValid()) {
        if (CLog* log = GetLog())
            log->warn(L"Open: the %s could not be created", eventsValid ? L"named mutex" : L"receive event");
        Close();
        return CONN_ERR_OPEN;
    }

    const int status = OpenDevice();
    if (status != CONN_OK) {
        Close();
        return status;
    }

    recvBuffer.Reset();  // no worker runs: the Close above stopped any, and a Clear now waits
    dispatchWorker.Start();
    os::SleepMs(1);
    recvWorker.Start();
    monitorWorker.Start();
    lastRxTick.store(os::TickCount());
    connState.store(CONN_STATE_CONNECTED);
    os::SleepMs(10);
    return CONN_OK;
}

// False when a positive count comes without a list.
bool CConnUSBfifo::ApplyParams(int paramCount, const FpdConnParam* params, int& logLevel)
{
    if (paramCount <= 0) return true;
    if (params == nullptr) return false;
    for (int i = 0; i < paramCount; ++i) {
        const FpdConnParam& param = params[i];
        switch (param.nId) {
        case CONN_PARAM_LOG_LEVEL:
            logLevel = param.nValue;
            break;
        case CONN_PARAM_DEVLIST_DUMP:
            dumpSwitch = param.nValue;
            break;
        case CONN_PARAM_SERIAL_NUMBER: {
            const std::size_t length = TextLength(param);
            std::memset(serialNumber, 0, sizeof serialNumber);
            if (length <= kMaxSerialLength) std::memcpy(serialNumber, param.szText, length);
            break;
        }
        case CONN_PARAM_LOG_DIR:
            logDir = AnsiFieldToWide(param.szText, sizeof param.szText);
            break;
        default:
            break;
        }
    }
    return true;
}

// The first Open creates the log; later ones keep its file and level.
void CConnUSBfifo::SetUpLog(int logLevel)
{
    if (GetLog() != nullptr) return;
    CreateLogger(logDir.empty() ? std::wstring(kLogFileName) : EnsureTrailingSeparator(logDir) + kLogFileName);
    if (CLog* log = GetLog()) {
        log->SetPriority(logLevel);
        // First, so that every report of a log says which module wrote it.
        log->always(L"ConnUSBfifo " FPD_VERSION_WIDE);
    }
}

bool CConnUSBfifo::IsActive() const
{
    return connState.load() != CONN_STATE_CLOSED || deviceHandle || recvWorker.IsRunning() ||
           dispatchWorker.IsRunning() || monitorWorker.IsRunning();
}

int CConnUSBfifo::OpenDevice()
{
    const std::wstring serial = AnsiToWide(serialNumber);
    FT_HANDLE opened = nullptr;
    {
        // Enumeration and opening are serialised among all connections of the user's processes.
        NamedMutexGuard enumerating(openMutex);
        if (!enumerating.Owns()) {
            if (CLog* log = GetLog()) log->warn(L"OpenDevice: %s", enumerating.WhyNot());
            return CONN_ERR_OPEN;
        }
        DWORD numDevs = 0;
        if (FT_CreateDeviceInfoList(&numDevs) != FT_OK) return CONN_ERR_ENUM;
        if (CLog* log = GetLog()) log->info(L"Number of devices is %d", numDevs);
        if (numDevs == 0) return CONN_ERR_NOT_FOUND;
        if (dumpSwitch == DEVLIST_DUMP_CODE) LogDeviceList(numDevs);
        if (serialNumber[0] == '\0') return CONN_ERR_PARAM;
        if (CLog* log = GetLog()) log->info(L"To open device... SN: %s", serial.c_str());

        const FT_STATUS status = FT_OpenEx(serialNumber, FT_OPEN_BY_SERIAL_NUMBER, &opened);
        if (status != FT_OK) {
            const wchar_t* format = L"Open device %s failed! status = %d(OPEN_FAILED), numDevs = %d";
            int result = CONN_ERR_OPEN;
            if (status == FT_DEVICE_NOT_FOUND) {
                format = L"Open device %s failed! status = %d(NOT_FOUND), numDevs = %d";
                result = CONN_ERR_NOT_FOUND;
            } else if (status == FT_DEVICE_NOT_OPENED) {
                format = L"Open device %s failed! status = %d(NOT_OPENED), numDevs = %d";
                result = CONN_ERR_NOT_OPENED;
            }
            if (CLog* log = GetLog()) log->warn(format, serial.c_str(), status, numDevs);
            return result;
        }
        if (CLog* log = GetLog()) log->always(L"Open device %s success! numDevs = %d", serial.c_str(), numDevs);
    }

    // Reset and configuration run without the named mutex.
    DeviceHandle device(opened);
    DWORD version = 0;
    if (FT_GetLibraryVersion(&version) == FT_OK)
        if (CLog* log = GetLog())
            log->always(L"Library version = %02x.%02x.%02x", (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF);
    if (FT_GetDriverVersion(opened, &version) == FT_OK)
        if (CLog* log = GetLog())
            log->always(L"Driver version = %02x.%02x.%02x", (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF);
    if (CLog* log = GetLog()) log->always(L"Start to reset...");
    const FT_STATUS reset = FT_ResetDevice(opened);
    if (CLog* log = GetLog()) log->always(L"Reset result = %d", reset);
    if (reset != FT_OK || !ConfigureDevice(opened)) return CONN_ERR_DEVICE_SETUP;  // `device` closes it

    os::SleepMs(10);
    boost::lock_guard<boost::mutex> sending(sendLock);
    deviceHandle.Reset(device.Release());
    return CONN_OK;
}

bool CConnUSBfifo::ConfigureDevice(FT_HANDLE handle)
{
    os::SleepMs(50);
    FT_SetBitMode(handle, 0xFF, FT_BITMODE_RESET);  // leaves any earlier mode; its outcome does not count
    os::SleepMs(50);
    if (FT_SetBitMode(handle, 0xFF, FT_BITMODE_SYNC_FIFO) != FT_OK) return false;
    os::SleepMs(50);
    return FT_SetLatencyTimer(handle, 2) == FT_OK && FT_SetUSBParameters(handle, 65536, 4096) == FT_OK &&
           FT_SetFlowControl(handle, FT_FLOW_RTS_CTS, 0, 0) == FT_OK &&
           FT_SetEventNotification(handle, FT_EVENT_RXCHAR, rxEvent.Handle()) == FT_OK &&
           FT_SetTimeouts(handle, 100, 100) == FT_OK;
}

void CConnUSBfifo::LogDeviceList(DWORD numDevs)
{
    const std::unique_ptr<FT_DEVICE_LIST_INFO_NODE[]> nodes(new (std::nothrow) FT_DEVICE_LIST_INFO_NODE[numDevs]());
    if (!nodes) return;
    DWORD listed = numDevs;
    if (FT_GetDeviceInfoList(nodes.get(), &listed) != FT_OK) return;
    CLog* log = GetLog();
    if (log == nullptr) return;
    for (DWORD i = 0; i < std::min(listed, numDevs); ++i) {
        const FT_DEVICE_LIST_INFO_NODE& node = nodes[i];
        log->debug(L" Dev %d:", i);
        log->debug(L" Flags=0x%x", node.Flags);
        log->debug(L" Type=0x%x", node.Type);
        log->debug(L" ID=0x%x", node.ID);
        log->debug(L" LocId=0x%x", node.LocId);
        log->always(L" SerialNumber=%s", AnsiFieldToWide(node.SerialNumber, sizeof node.SerialNumber).c_str());
        log->debug(L" Description=%s", AnsiFieldToWide(node.Description, sizeof node.Description).c_str());
        log->debug(L" ftHandle=0x%x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(node.ftHandle)));
    }
}

void CConnUSBfifo::Close()
{
    // It would wait for the worker it runs on.
    if (RefusedInCallback(L"Close()")) return;
    if (CLog* log = GetLog()) log->always(L"Close()");
    {
        // After a link check in progress; from here on a Clear restarts no worker.
        boost::lock_guard<boost::recursive_mutex> guard(stateLock);
        closing = true;
        connState.store(CONN_STATE_CLOSED);
    }
    // Each stop is bounded by the job call in progress: the dispatcher ends its pass at the next
    // packet once asked.
    monitorWorker.Stop();
    recvWorker.Stop();
    dispatchWorker.Stop();
    CloseDevice();
    boost::lock_guard<boost::recursive_mutex> guard(stateLock);
    closing = false;
}

// Under sendLock, so that no send is using the handle while it closes.
void CConnUSBfifo::CloseDevice()
{
    boost::lock_guard<boost::mutex> sending(sendLock);
    deviceHandle.Close();
}
