#include "ConnUSBfifo.h"

#include <new>

#include "TextHelpers.h"
#include "d2xx/Diagnostics.h"

namespace {
// The backend's lines about its devices (why an open failed, why a stream ended) go to the log.
void LogDiagnostic(void* connection, const char* line)
{
    if (CLog* log = static_cast<CConnUSBfifo*>(connection)->GetLog()) log->warn(L"D2XX: %s", AnsiToWide(line).c_str());
}
}  // namespace

CConnUSBfifo::CConnUSBfifo()
{
    recvWorker.SetJob(this, &CConnUSBfifo::RecvJob, &CConnUSBfifo::WakeReceiver);
    recvWorker.SetPriorityLevel(1);
    dispatchWorker.SetJob(this, &CConnUSBfifo::DispatchJob, &CConnUSBfifo::WakeDispatcher);
    monitorWorker.SetJob(this, &CConnUSBfifo::MonitorJob, &CConnUSBfifo::WakeMonitor);
    monitorWorker.SetPriorityLevel(0);
    d2xx::AddDiagnosticSink(&LogDiagnostic, this);
}

// The event and the named mutex close with their members, after Close has stopped every worker
// and closed the device.
CConnUSBfifo::~CConnUSBfifo()
{
    Close();
    d2xx::RemoveDiagnosticSink(&LogDiagnostic, this);
}

bool CConnUSBfifo::IsConnected() { return connState.load() == CONN_STATE_CONNECTED; }

int CConnUSBfifo::GetState() { return connState.load(); }

bool CConnUSBfifo::Reserved4(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return true; }

bool CConnUSBfifo::Reserved5() { return false; }

bool CConnUSBfifo::Reserved7(uint32_t) { return false; }

void CConnUSBfifo::Reserved8() {}

bool CConnUSBfifo::RefusedInCallback(const wchar_t* operation)
{
    if (!dispatchWorker.IsCurrentThread() && !monitorWorker.IsCurrentThread()) return false;
    if (CLog* log = GetLog()) log->warn(L"%s refused: called from a packet handler callback", operation);
    return true;
}

int CConnUSBfifo::SetLogLevel(int level)
{
    CLog* log = GetLog();
    if (log == nullptr) return CONN_ERR_NO_LOGGER;
    log->SetPriority(level);
    return CONN_OK;
}

extern "C" IFpdConnection* CreateFpdConnectionObj()
{
    // Fresh zeroed pages, so the 16 MiB ring costs no memory until bytes arrive, however many
    // objects came and went before (calloc does this only until the heap has had such a block
    // back: then it clears the block it hands out again, all of it); members the constructor
    // leaves alone start at zero.
    void* memory = os::AllocatePages(sizeof(CConnUSBfifo));
    if (memory == nullptr) return nullptr;
    try {
        return new (memory) CConnUSBfifo;
    } catch (...) {
        os::FreePages(memory, sizeof(CConnUSBfifo));
        return nullptr;
    }
}

extern "C" void DestroyFpdConnectionObj(IFpdConnection* connection)
{
    if (connection == nullptr) return;
    // Freed under the worker that runs the callback, the object would vanish from under it; the
    // caller keeps it and destroys it later from a thread of its own.
    if (static_cast<CConnUSBfifo*>(connection)->RefusedInCallback(L"DestroyFpdConnectionObj()")) return;
    delete connection;
}
