/*
 * Sits between the D2XX callers and the bus: each wrapper holds an InCall of kind kBus while the
 * real function runs, and the FT_Read one also feeds two process-wide totals that ReadsSoFar
 * samples.
 */
#include "BusCallHooks.h"

#include <atomic>

#include "ThreadTally.h"
#include "d2xx/D2xx.h"

namespace bench {
namespace {

// Relaxed: read for totals only.
std::atomic<uint64_t> readCalls{0};
std::atomic<uint64_t> readBytes{0};

void TallyRead(DWORD bytes)
{
    readCalls.fetch_add(1, std::memory_order_relaxed);
    readBytes.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace

ReadTally ReadsSoFar() { return {readCalls.load(std::memory_order_relaxed), readBytes.load(std::memory_order_relaxed)}; }

}  // namespace bench

extern "C" {

// The bus's definitions, as --wrap renames them.
FT_STATUS __real_FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes);
FT_STATUS __real_FT_Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* got);

FT_STATUS __wrap_FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes)
{
    const bench::InCall inBus(bench::InCall::kBus);
    return __real_FT_GetQueueStatus(handle, rxBytes);
}

FT_STATUS __wrap_FT_Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* got)
{
    const bench::InCall inBus(bench::InCall::kBus);
    const FT_STATUS status = __real_FT_Read(handle, buffer, toRead, got);
    // Tallied whatever the status, so a read that fails or returns nothing still counts as a call;
    // with a null got it goes uncounted.
    if (got != nullptr) bench::TallyRead(*got);
    return status;
}

}  // extern "C"
