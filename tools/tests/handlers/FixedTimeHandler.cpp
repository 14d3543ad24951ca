// A handler library for the tests whose cost is planted: packets of a fixed length, each taking a
// fixed time in OnPacketReceived (or, with packet=0, every offer refused after that time in
// ParsePacket). Its settings (--handler-arg, required): "packet=BYTES,us=MICROSECONDS". So it keeps
// up to BYTES / us Mbytes/s.
//
// The time is kept to on a busy machine, on average: the handler sleeps until shortly before its
// end, so that the scheduler, which favours a thread that slept, gives it the processor back soon,
// and spins the rest; a call that still ran long is paid back by the next ones. Spinning all the
// way, a thread that is off the processor when its time is up runs long.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "FpdPacketHandlerLibrary.h"

namespace {

uint32_t packetBytes = 0;
long costMicros = -1;

constexpr std::chrono::microseconds kSpin{200};

std::chrono::nanoseconds owed{0};  // the dispatch thread's: what earlier calls ran over

void Spend()
{
    const std::chrono::nanoseconds cost = std::chrono::microseconds(costMicros);
    const auto begun = std::chrono::steady_clock::now();
    const auto until = begun + std::max(cost - owed, std::chrono::nanoseconds(0));
    if (until - begun > 2 * kSpin) std::this_thread::sleep_until(until - kSpin);
    while (std::chrono::steady_clock::now() < until) {
    }
    owed += std::chrono::steady_clock::now() - begun - cost;
}

class FixedTimeHandler final : public IFpdPacketHandler {
public:
    bool ParsePacket(const uint8_t*, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        if (packetBytes == 0) {
            Spend();
            return false;
        }
        *packetLength = packetBytes;
        *isComplete = available >= packetBytes;
        return true;
    }
    void OnPacketReceived(const uint8_t*, uint32_t, uint32_t) override { Spend(); }
    void OnConnectionStateChanged(int32_t, uint32_t) override {}
};

}  // namespace

extern "C" FPD_HANDLER_EXPORT int FPD_HANDLER_CALL ConfigureFpdPacketHandler(const char* settings)
{
    unsigned bytes = 0;
    long micros = -1;
    char rest = 0;
    if (std::sscanf(settings, "packet=%u,us=%ld%c", &bytes, &micros, &rest) != 2 || micros < 0) return 1;
    packetBytes = bytes;
    costMicros = micros;
    return 0;
}

extern "C" FPD_HANDLER_EXPORT IFpdPacketHandler* FPD_HANDLER_CALL CreateFpdPacketHandler(void)
{
    return costMicros < 0 ? nullptr : new FixedTimeHandler;
}

extern "C" FPD_HANDLER_EXPORT void FPD_HANDLER_CALL DestroyFpdPacketHandler(IFpdPacketHandler* handler)
{
    delete static_cast<FixedTimeHandler*>(handler);
}
