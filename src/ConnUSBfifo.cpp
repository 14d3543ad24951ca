#include "ConnUSBfifo.h"

#include <cstdlib>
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
    recvWorker.SetJob(this, &CConnUSBfifo::RecvJob);
    recvWorker.SetPriorityLevel(1);
    dispatchWorker.SetJob(this, &CConnUSBfifo::DispatchJob);
    monitorWorker.SetJob(this, &CConnUSBfifo::MonitorJob);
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

int CConnUSBfifo::SetLogLevel(int level)
{
    CLog* log = GetLog();
    if (log == nullptr) return CONN_ERR_NO_LOGGER;
    log->SetPriority(level);
    return CONN_OK;
}

extern "C" IFpdConnection* CreateFpdConnectionObj()
{
    // calloc hands out large blocks as fresh zero pages, so the 16 MiB ring costs no page touches
    // until bytes arrive; members the constructor leaves alone start at zero.
    void* memory = std::calloc(1, sizeof(CConnUSBfifo));
    if (memory == nullptr) return nullptr;
    try {
        return new (memory) CConnUSBfifo;
    } catch (...) {
        std::free(memory);
        return nullptr;
    }
}

extern "C" void DestroyFpdConnectionObj(IFpdConnection* connection) { delete connection; }
