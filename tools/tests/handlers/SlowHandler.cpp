// A handler library for the tests: the sample handler, but every packet costs it 3 ms, far more
// than a sample frame's share of a second at 40 Mbytes/s (about 0.8 ms). With FPD_TEST_SLOW_PACKETS
// set to FIRST:COUNT only those packets do (counted from 0): a slow stretch in a stream it keeps
// up with otherwise.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "FpdPacketHandlerLibrary.h"
#include "SampleFraming.h"

namespace {

class SlowHandler final : public SampleFraming {
public:
    SlowHandler()
    {
        unsigned long long first = 0, count = 0;
        const char* stretch = std::getenv("FPD_TEST_SLOW_PACKETS");
        if (stretch != nullptr && std::sscanf(stretch, "%llu:%llu", &first, &count) == 2) {
            slowFrom = first;
            slowTo = first + count;
        }
    }

    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        if (received >= slowFrom && received < slowTo) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ++received;
        frames.OnPacketReceived(packet, length, reserved);
    }

private:
    uint64_t slowFrom = 0;
    uint64_t slowTo = UINT64_MAX;
    uint64_t received = 0;
};

}  // namespace

extern "C" FPD_HANDLER_EXPORT IFpdPacketHandler* FPD_HANDLER_CALL CreateFpdPacketHandler(void)
{
    return new SlowHandler;
}

extern "C" FPD_HANDLER_EXPORT void FPD_HANDLER_CALL DestroyFpdPacketHandler(IFpdPacketHandler* handler)
{
    delete static_cast<SlowHandler*>(handler);
}
